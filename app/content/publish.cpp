// `xpromo publish SRC DEST --base URL`: a content folder made ready for any static host.
#include "app/content/publish.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>

#include "app/common/bounded_file.h"
#include "app/common/server_url.h"
#include "app/content/check.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

bool IsCatalogue(const fs::path& relative) {
    return relative.extension() == ".csv";
}

// Every regular file below `source`, relative to it. Refuses links and other special files,
// since a static host would serve them differently from what was checked here.
std::vector<fs::path> SourceFiles(const fs::path& source) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(source)) {
        const fs::file_status st = e.symlink_status();
        if (fs::is_directory(st))
            continue;
        if (!fs::is_regular_file(st)) {
            throw std::runtime_error("publish: '" + e.path().string() +
                                     "' is a link or special file; SRC may hold plain files and "
                                     "folders only");
        }
        files.push_back(e.path().lexically_relative(source));
    }
    return files;
}

// The file below `source` that an image URL under `base` names; empty when it names none.
fs::path LocalImage(const std::string& url, const std::string& base) {
    if (url.rfind(base + "/", 0) != 0)
        return {};
    std::string path = url.substr(base.size() + 1);
    path = path.substr(0, path.find_first_of("?#"));
    const fs::path relative = fs::path(path).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
        return {};
    return relative;
}

}  // namespace

std::string_view ReportPixel() {
    // A transparent 1x1 GIF: the smallest image any host serves with the right type.
    static constexpr unsigned char kGif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return {reinterpret_cast<const char*>(kGif), sizeof kGif};
}

int RunPublish(const PublishOptions& o, std::ostream& out) {
    const std::string base = CheckedBaseUrl(o.base);
    std::error_code ec;
    const fs::path source = fs::canonical(o.source, ec);
    if (ec || !fs::is_directory(source))
        throw std::runtime_error("publish: SRC '" + o.source.string() + "' is not a folder");
    const fs::path dest = fs::weakly_canonical(fs::absolute(o.dest));
    const fs::path inside = dest.lexically_relative(source);
    if (dest == source || (!inside.empty() && *inside.begin() != "..")) {
        throw std::runtime_error("publish: DEST '" + o.dest.string() +
                                 "' is SRC or inside it; pick a folder outside SRC");
    }

    const fs::path versionFile =
        source / fs::path(std::string(board::BoardAdsVesmora::kVersionPath)).relative_path();
    std::int32_t version = 0;
    fs::path catalogueFile;
    std::string published;
    try {
        version = board::ParseInt32(ReadBoundedFile(versionFile, MaxContentBytes()), "the version");
        catalogueFile =
            source /
            fs::path(fmt::format("{}_{}.csv", board::BoardAdsVesmora::kCataloguePath, version))
                .relative_path();
        published = FilledIn(ReadBoundedFile(catalogueFile, MaxContentBytes()), base);
    } catch (const std::exception& e) {
        out << versionFile.string() << ": " << e.what() << "\nnothing published" << std::endl;
        return 1;
    }

    CatalogueRules rules;
    rules.placeholderAllowed = false;
    rules.linkSchemes = o.linkSchemes;
    const CatalogueReport report = CheckCatalogue(published, base, rules);
    PrintProblems(catalogueFile.string(), report, out);
    int problems = static_cast<int>(report.problems.size());
    for (const CatalogueEntry& e : report.entries) {
        const fs::path image = LocalImage(e.imageUrl, base);
        if (image.empty())
            continue;  // served elsewhere; `check --server` downloads it
        std::string why;
        try {
            const std::string bytes = ReadBoundedFile(source / image, MaxContentBytes());
            std::string error;
            if (!host::DecodeImage(
                    {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &error))
                why = "does not decode: " + error;
        } catch (const std::runtime_error& err) {
            why = err.what();
        }
        if (!why.empty()) {
            out << catalogueFile.string() << ":" << e.line << ": image " << e.imageUrl << ": "
                << why << "\n";
            ++problems;
        }
    }
    if (problems > 0) {
        out << "nothing published" << std::endl;
        return 1;
    }

    // What goes where, checked whole before anything is written.
    const std::vector<fs::path> files = SourceFiles(source);
    std::map<fs::path, std::string> catalogues;
    for (const fs::path& f : files) {
        if (!IsCatalogue(f))
            continue;
        std::string text = FilledIn(ReadBoundedFile(source / f, MaxContentBytes()), base);
        if (fs::exists(dest / f, ec) && ReadBoundedFile(dest / f, MaxContentBytes()) != text) {
            out << (dest / f).string()
                << ": already published with other content; boards that stored this version "
                   "never download it again, so publish a new version number (raise "
                << versionFile.string() << ") instead of replacing it\nnothing published"
                << std::endl;
            return 1;
        }
        catalogues.emplace(f, std::move(text));
    }

    const fs::path versionRelative = versionFile.lexically_relative(source);
    std::size_t written = 0;
    for (const fs::path& f : files) {
        if (f == versionRelative)
            continue;
        fs::create_directories((dest / f).parent_path());
        if (auto it = catalogues.find(f); it != catalogues.end()) {
            host::WriteFileAtomic(dest / f, std::string_view(it->second));
        } else {
            host::WriteFileAtomic(dest / f,
                                  std::string_view(ReadBoundedFile(
                                      source / f, std::numeric_limits<std::size_t>::max())));
        }
        ++written;
    }
    // What the board's opt-in reports ask for, unless SRC brings its own.
    const fs::path pixel =
        fs::path(std::string(board::BoardAdsVesmora::kReportPath)).relative_path();
    if (std::find(files.begin(), files.end(), pixel) == files.end()) {
        fs::create_directories((dest / pixel).parent_path());
        host::WriteFileAtomic(dest / pixel, ReportPixel());
        ++written;
    }
    // Last, so that no board sees a version whose catalogue is not there yet.
    fs::create_directories((dest / versionRelative).parent_path());
    host::WriteFileAtomic(dest / versionRelative, std::string_view(std::to_string(version)));
    ++written;
    out << fmt::format("published version {} ({} entries, {} files) to {} for {}\n", version,
                       report.entries.size(), written, dest.string(), base)
        << fmt::format("upload it, then check what the host serves: xpromo check --server {}\n",
                       RedactedUrl(base))
        << std::flush;
    return 0;
}

}  // namespace xpromo::app
