// Where the command keeps the board's cache and settings between runs, and how --fresh empties it.
#include "app/board/data_folder.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/board_limits.h"
#include "xpromo/board/catalogue_rules.h"
#include "xpromo/host/storage/settings.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

std::string EnvAbsolute(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return {};
    return value;
}

// The user's home folder from the password database, for when HOME is unset or lies.
std::string PasswdHome() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// Resolves symlinks and "..", so "/home/me/.." cannot slip past the checks.
fs::path Resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p), ec);
    if (ec)
        throw std::runtime_error("cannot resolve the data folder '" + p.string() +
                                 "': " + ec.message());
    r = r.lexically_normal();
    if (!r.has_filename() && r != r.root_path())
        r = r.parent_path();
    return r;
}

// True when `inner` is `outer` or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    const fs::path rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

// A temporary file of an atomic write of `target`: ".<target>.tmp-<pid>-<salt>-<n>".
bool IsTemporaryOf(const std::string& name, const std::string& target) {
    const std::string prefix = "." + target + ".tmp-";
    return name.rfind(prefix, 0) == 0;
}

bool IsOurTopLevelFile(const std::string& name) {
    const std::string settings = host::kSettingsFileName;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (name == settings + suffix)
            return true;
    }
    const std::string reports(board::kReportQueueFileName);
    return name == kPortFileName || IsTemporaryOf(name, kPortFileName) || name == reports ||
           IsTemporaryOf(name, reports);
}

// What the board writes into its cache folder: the catalogue and one image per key.
bool IsOurCacheFile(const std::string& name) {
    static const std::regex kImage("-?[0-9]+\\.jpg");
    const std::string catalogue(board::kCatalogueFileName);
    if (name == catalogue || IsTemporaryOf(name, catalogue))
        return true;
    if (std::regex_match(name, kImage))
        return true;
    return name.find(".jpg.tmp-") != std::string::npos && name[0] == '.' &&
           std::regex_match(name.substr(1, name.find(".tmp-") - 1), kImage);
}

// The first entry of `folder` that xpromo did not write, if any.
std::optional<fs::path> ForeignEntry(const fs::path& folder) {
    const std::string cacheName(board::BoardAdsVesmora::kCacheFolderName);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const fs::file_status status = entry.symlink_status();
        if (name == cacheName && fs::is_directory(status)) {
            for (const fs::directory_entry& inner : fs::directory_iterator(entry.path())) {
                if (!fs::is_regular_file(inner.symlink_status()) ||
                    !IsOurCacheFile(inner.path().filename().string())) {
                    return inner.path();
                }
            }
            continue;
        }
        if (!fs::is_regular_file(status) || !IsOurTopLevelFile(name))
            return entry.path();
    }
    return std::nullopt;
}

}  // namespace

fs::path CachedCatalogue(const fs::path& dataFolder) {
    return dataFolder / board::BoardAdsVesmora::kCacheFolderName / board::kCatalogueFileName;
}

fs::path DefaultDataFolder() {
    if (std::string xdg = EnvAbsolute("XDG_DATA_HOME"); !xdg.empty())
        return fs::path(xdg) / "xpromo";
    if (std::string home = EnvAbsolute("HOME"); !home.empty()) {
        return fs::path(home) / ".local" / "share" / "xpromo";
    }
    throw std::runtime_error(
        "no data folder: neither XDG_DATA_HOME nor HOME is set; use --data DIR");
}

std::string SharedFolderProblem(const fs::path& folder) {
    const fs::path target = Resolved(folder);
    if (target == target.root_path())
        return "it is the root folder";
    // HOME may be unset or point elsewhere; the password database still knows the home.
    for (const std::string& home : {EnvAbsolute("HOME"), PasswdHome()}) {
        if (!home.empty() && IsWithin(Resolved(home), target))
            return "it is the home folder or holds it";
    }
    return {};
}

std::string DataFolderProblem(const fs::path& folder) {
    if (folder.empty())
        return {};
    std::string why;
    try {
        why = SharedFolderProblem(folder);
    } catch (const std::runtime_error& e) {
        return e.what();  // a path that cannot be resolved, e.g. too long
    }
    return why.empty() ? why
                       : "refusing the data folder '" + folder.string() + "': " + why +
                             "; give a folder of its own";
}

void EmptyDataFolder(const fs::path& folder) {
    if (folder.empty())
        throw std::invalid_argument("refusing to empty the data folder: empty path");
    if (const std::string why = SharedFolderProblem(folder); !why.empty())
        throw std::invalid_argument("refusing to empty '" + folder.string() + "': " + why);
    const fs::path target = Resolved(folder);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) {
        fs::create_directories(target);
        return;
    }
    if (!fs::is_directory(target)) {
        throw std::invalid_argument("refusing to empty '" + folder.string() + "': not a folder");
    }
    if (const auto foreign = ForeignEntry(target)) {
        throw std::invalid_argument(
            "refusing to empty '" + folder.string() + "': it holds '" + foreign->string() +
            "', which xpromo did not write; --fresh empties only a folder holding nothing but "
            "xpromo's settings, cache and port file (move the file, or pick another --data)");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
        // remove_all does not follow symlinks, so a link out of the folder only loses the link.
        fs::remove_all(entry.path());
    }
}

DataFolderLock::DataFolderLock(const fs::path& folder, double waitSeconds)
    : lock_(folder, waitSeconds, "the data folder", [&folder](double waited) {
          return fmt::format(
              "data folder '{}' is in use by another xpromo pass (waited {:g} s); wait for it "
              "to end or use another --data",
              folder.string(), waited);
      }) {}

}  // namespace xpromo::app
