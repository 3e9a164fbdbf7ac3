/*
 * Picks the default data folder from the environment and empties a folder on request. Both jobs
 * read variables through EnvAbsolute, which treats an unset, empty or relative value as missing.
 * Emptying resolves the target and the home folder the same way before comparing them, and every
 * refusal comes before the first deletion.
 */
#include "app/data_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

std::string EnvAbsolute(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return {};
    return value;
}

// Resolves symlinks and "..", so "/home/me/.." cannot slip past the checks.
fs::path Resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p), ec);
    if (ec)
        throw std::runtime_error("cannot resolve the data folder '" + p.string() +
                                 "': " + ec.message());
    r = r.lexically_normal();
    // A trailing slash leaves an empty last component. Dropping it makes "/data/x/" equal to
    // "/data/x"; the root has no filename either and must stay as it is.
    if (!r.has_filename() && r != r.root_path())
        r = r.parent_path();
    return r;
}

// True when `inner` is `outer` or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    // From outer /home to inner /home/me the relative path is "me", which is within. From
    // /home/me/x to /home/me it is "..", which is not. Equal paths give "." and count as within.
    const fs::path rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

fs::path DefaultDataFolder() {
    if (std::string xdg = EnvAbsolute("XDG_DATA_HOME"); !xdg.empty())
        return fs::path(xdg) / "xpromo";
    if (std::string home = EnvAbsolute("HOME"); !home.empty()) {
        return fs::path(home) / ".local" / "share" / "xpromo";
    }
    throw std::runtime_error(
        "no data folder: neither XDG_DATA_HOME nor HOME is set; use --data DIR");
}

void EmptyDataFolder(const fs::path& folder) {
    if (folder.empty())
        throw std::invalid_argument("refusing to empty the data folder: empty path");
    const fs::path target = Resolved(folder);
    if (target == target.root_path()) {
        throw std::invalid_argument("refusing to empty '" + folder.string() +
                                    "': it is the root folder");
    }
    if (std::string home = EnvAbsolute("HOME"); !home.empty()) {
        const fs::path h = Resolved(home);
        // Home is the inner path here: the target is refused when it holds home, while a folder
        // below home passes.
        if (IsWithin(h, target)) {
            throw std::invalid_argument("refusing to empty '" + folder.string() +
                                        "': it is the home folder or holds it");
        }
    }
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        fs::create_directories(target);
        return;
    }
    if (!fs::is_directory(target)) {
        throw std::invalid_argument("refusing to empty '" + folder.string() + "': not a folder");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
        // remove_all does not follow symlinks, so a link out of the folder only loses the link.
        fs::remove_all(entry.path());
    }
}

}  // namespace app
