// `xpromo publish SRC DEST --base URL`: a content folder made ready for any static host.
#include "app/content/publish.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "app/common/bounded_file.h"
#include "app/common/content_path.h"
#include "app/common/folder_lock.h"
#include "app/common/server_url.h"
#include "app/common/terminal_text.h"
#include "app/content/check.h"
#include "app/content/publish_files.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

// How long a publish waits for another one into the same DEST.
constexpr double kDestLockWaitSeconds = 300;
constexpr std::size_t kHiddenNamesShown = 5;

// The extension is compared exactly, so "a.csv" counts at any depth below SRC while "a.CSV" is
// copied as an ordinary file, with its "{{base}}" left as it is.
bool IsCatalogue(const fs::path& relative) {
    return relative.extension() == ".csv";
}

// An image URL under `base`: the file below SRC it names, or the problem that keeps it from
// naming one. Nullopt for a URL served elsewhere.
std::optional<ContentPath> LocalImage(const std::string& url, const std::string& base) {
    if (url.rfind(base + "/", 0) != 0)
        return std::nullopt;
    const std::string path = url.substr(base.size());
    return ContentPathOfUrl(std::string_view(path).substr(0, path.find_first_of("?#")));
}

// Files boards and caches keep for good once published: the catalogues, the images any of them
// names, and what the server block serves as immutable (moregames/images/).
std::set<fs::path> ImmutableFiles(const std::map<fs::path, std::string>& catalogues,
                                  const std::string& base) {
    std::set<fs::path> out;
    // Older catalogues lying in SRC count as much as the current one, because boards may still
    // hold their versions. Problems in them are ignored here; just their entries are used.
    for (const auto& [file, text] : catalogues) {
        out.insert(file);
        for (const CatalogueEntry& e : CheckCatalogue(text, base).entries) {
            if (auto image = LocalImage(e.imageUrl, base); image && image->problem.empty())
                out.insert(image->relative);
        }
    }
    return out;
}

bool BelowImages(const fs::path& relative) {
    const fs::path images = fs::path(std::string(board::BoardAdsVesmora::kCataloguePath))
                                .relative_path()
                                .parent_path() /
                            "images";
    // The test is on path text, without touching the disk. Relative to moregames/images,
    // "moregames/images/a.png" becomes "a.png" and passes, while "moregames/r.gif" becomes
    // "../r.gif" and does not.
    const fs::path rest = relative.lexically_relative(images);
    return !rest.empty() && *rest.begin() != "..";
}

std::string HiddenSummary(const std::vector<fs::path>& hidden) {
    std::string names;
    for (std::size_t i = 0; i < hidden.size() && i < kHiddenNamesShown; ++i)
        names += (i ? ", " : "") + hidden[i].string();
    // The count in the message stays complete although the names are cut: seven hidden entries
    // print "7 hidden files and folders", five names and ", ...".
    if (hidden.size() > kHiddenNamesShown)
        names += ", ...";
    return fmt::format("left out {} (a name starting with a dot): {}\n",
                       hidden.size() == 1
                           ? "1 hidden file or folder"
                           : fmt::format("{} hidden files and folders", hidden.size()),
                       TerminalText(names));
}

}  // namespace

std::string_view ReportPixel() {
    // A transparent 1x1 GIF: the smallest image any host serves with the right type.
    static constexpr unsigned char kGif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length comes from sizeof because the bytes contain zeros, which would end a C string
    // early. The array is static, so the returned view stays valid after the call.
    return {reinterpret_cast<const char*>(kGif), sizeof kGif};
}

// Works in phases whose order matters: check the current catalogue and its images, list and fill
// in SRC, lock DEST, compare with what DEST holds, then write. Content problems are printed and
// return 1, while unusable arguments, links in SRC and I/O errors outside the checks throw.
int RunPublish(const PublishOptions& o, std::ostream& out) {
    const std::string base = CheckedPublishedBaseUrl(o.base);
    std::error_code ec;
    const fs::path source = fs::canonical(o.source, ec);
    if (ec || !fs::is_directory(source))
        throw std::runtime_error("publish: SRC '" + o.source.string() + "' is not a folder");
    // DEST may not exist yet, so weakly_canonical resolves the part that does. Both paths then
    // have their links resolved, and the comparison below can't be misled by a link that leads
    // back into SRC.
    const fs::path dest = fs::weakly_canonical(fs::absolute(o.dest));
    const fs::path inside = dest.lexically_relative(source);
    // For SRC "/c", a DEST of "/c/out" gives "out" and is refused, while "/d" gives "../d" and is
    // accepted. A DEST inside SRC would be listed as source content by ListSource.
    if (dest == source || (!inside.empty() && *inside.begin() != "..")) {
        throw std::runtime_error("publish: DEST '" + o.dest.string() +
                                 "' is SRC or inside it; pick a folder outside SRC");
    }

    const fs::path versionFile =
        source / fs::path(std::string(board::BoardAdsVesmora::kVersionPath)).relative_path();
    std::int32_t version = 0;
    fs::path catalogueFile;
    std::string published;
    // The version decides which catalogue is read, so a failure in either step is printed under
    // the version file's name and returns 1 instead of throwing.
    try {
        version = board::ParseInt32(ReadBoundedFile(versionFile, MaxContentBytes()), "the version");
        catalogueFile =
            source /
            fs::path(fmt::format("{}_{}.csv", board::BoardAdsVesmora::kCataloguePath, version))
                .relative_path();
        // The base is filled in before the check, so the rules see the addresses a board will see.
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
    // Image problems are added to the catalogue's own, so one run reports both kinds before giving
    // up.
    int problems = static_cast<int>(report.problems.size());
    for (const CatalogueEntry& e : report.entries) {
        const std::optional<ContentPath> image = LocalImage(e.imageUrl, base);
        if (!image)
            continue;  // served elsewhere; `check --server` downloads it
        // `why` stays empty as long as the image is good. It takes the first reason found: a URL
        // that names no usable path, a file that can't be read, or bytes that don't decode.
        std::string why = image->problem;
        if (why.empty()) {
            try {
                const std::string bytes =
                    ReadBoundedFile(source / image->relative, MaxContentBytes());
                std::string error;
                if (!host::DecodeImage(
                        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                        &error))
                    why = "does not decode: " + error;
            } catch (const std::runtime_error& err) {
                // A missing or unreadable image becomes one more printed problem, and the loop
                // goes on to the remaining entries.
                why = err.what();
            }
        }
        if (!why.empty()) {
            out << catalogueFile.string() << ":" << e.line << ": image " << TerminalText(e.imageUrl)
                << ": " << TerminalText(why) << "\n";
            ++problems;
        }
    }
    // DEST has not been created or changed up to here.
    if (problems > 0) {
        out << "nothing published" << std::endl;
        return 1;
    }

    // What goes where, checked whole before anything is written.
    const SourceListing listing = ListSource(source);
    // Holds the filled-in text by path relative to SRC, so the comparison with DEST and the later
    // write use the same bytes.
    std::map<fs::path, std::string> catalogues;
    for (const fs::path& f : listing.files) {
        if (IsCatalogue(f))
            catalogues.emplace(f, FilledIn(ReadBoundedFile(source / f, MaxContentBytes()), base));
    }
    const std::set<fs::path> immutable = ImmutableFiles(catalogues, base);
    const fs::path versionRelative = versionFile.lexically_relative(source);

    // From here to the end, DEST is this run's: another publish waits, then checks what this one
    // wrote.
    fs::create_directories(dest);
    // The folder is created first so that there is something to lock. The lock is held until the
    // function returns, which covers the comparison as well as the writes.
    const FolderLock lock(dest, kDestLockWaitSeconds, "DEST", [&](double waited) {
        return fmt::format(
            "publish: DEST '{}' is in use by another xpromo publish (waited {:g} s); wait for it "
            "to end",
            dest.string(), waited);
    });
    // This has to wait for the lock: without it, the temporaries found could belong to a publish
    // that is still writing them.
    const std::size_t stale = RemoveStaleTemporaries(dest);

    // The loop doesn't stop at the first conflict, so one run names every file that needs a new
    // name or version.
    bool replaces = false;
    for (const fs::path& f : listing.files) {
        // The version file is exempt because it is meant to change. symlink_status looks at the
        // entry itself, so a dangling link in DEST counts as present rather than as missing.
        if (f == versionRelative || !fs::exists(fs::symlink_status(dest / f, ec)))
            continue;
        // DEST holds filled-in text, so the comparison uses that and not the raw source.
        // Publishing an unchanged SRC again under the same base passes; under another base, a
        // catalogue that contains "{{base}}" conflicts.
        if (auto it = catalogues.find(f); it != catalogues.end()) {
            if (SameContent(dest / f, std::string_view(it->second)))
                continue;
            out << (dest / f).string()
                << ": already published with other content; boards that stored this version "
                   "never download it again, so publish a new version number (raise "
                << versionFile.string() << ") instead of replacing it\n";
            replaces = true;
        } else if ((immutable.count(f) || BelowImages(f)) && !SameContent(dest / f, source / f)) {
            out << (dest / f).string()
                << ": already published with other content; boards keep the images of a "
                   "version and the server block serves them as immutable, so give the changed "
                   "file a new name (and name that in a new catalogue version) instead of "
                   "replacing it\n";
            replaces = true;
        }
    }
    if (replaces) {
        out << "nothing published" << std::endl;
        return 1;
    }

    std::size_t written = 0;
    // Files that DEST has and SRC lacks are left alone, so catalogues and images of earlier
    // versions stay available to boards that still use them.
    for (const fs::path& f : listing.files) {
        if (f == versionRelative)
            continue;
        fs::create_directories((dest / f).parent_path());
        if (auto it = catalogues.find(f); it != catalogues.end())
            host::WriteFileAtomic(dest / f, std::string_view(it->second));
        else
            host::CopyFileAtomic(source / f, dest / f);
        ++written;
    }
    // What the board's opt-in reports ask for, unless SRC brings its own.
    const fs::path pixel =
        fs::path(std::string(board::BoardAdsVesmora::kReportPath)).relative_path();
    if (std::find(listing.files.begin(), listing.files.end(), pixel) == listing.files.end()) {
        fs::create_directories((dest / pixel).parent_path());
        host::WriteFileAtomic(dest / pixel, ReportPixel());
        ++written;
    }
    // Last, so that no board sees a version whose catalogue is not there yet.
    fs::create_directories((dest / versionRelative).parent_path());
    // Written from the parsed number rather than copied, so DEST gets the plain decimal text. If
    // the run dies before this line, DEST still announces the version it had.
    host::WriteFileAtomic(dest / versionRelative, std::string_view(std::to_string(version)));
    ++written;
    // The entry count is that of the current catalogue; the file count includes the version file
    // and a pixel added above.
    out << fmt::format("published version {} ({} entries, {} files) to {} for {}\n", version,
                       report.entries.size(), written, dest.string(), base);
    if (!listing.hidden.empty())
        out << HiddenSummary(listing.hidden);
    if (stale > 0) {
        out << fmt::format("removed {} temporary file{} an interrupted publish left in DEST\n",
                           stale, stale == 1 ? "" : "s");
    }
    out << fmt::format("upload it, then check what the host serves: xpromo check --server {}\n",
                       RedactedUrl(base))
        << std::flush;
    return 0;
}

}  // namespace xpromo::app
