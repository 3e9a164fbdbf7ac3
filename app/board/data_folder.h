#pragma once
// Where the command keeps the board's cache and settings between runs, and how --fresh empties it.
#include <filesystem>
#include <string>

#include "app/common/folder_lock.h"

namespace xpromo::app {

// The file in the data folder that remembers the embedded server's port.
inline constexpr const char* kPortFileName = "embedded-server-port";

// The board's cached catalogue below the data folder.
std::filesystem::path CachedCatalogue(const std::filesystem::path& dataFolder);

// $XDG_DATA_HOME/xpromo, else $HOME/.local/share/xpromo. Throws std::runtime_error when
// neither variable is set to an absolute path.
std::filesystem::path DefaultDataFolder();

// Why `folder` cannot be a data folder of its own: the root, the home folder or a folder above
// it, where xpromo's files would lie among everyone's and --fresh would refuse to empty it.
// Empty when it can.
std::string SharedFolderProblem(const std::filesystem::path& folder);
// The same as a whole message for a --data option; empty for a usable (or empty) path.
std::string DataFolderProblem(const std::filesystem::path& folder);

// Removes everything inside `folder` and leaves it empty (created when missing). Empties only a
// folder that holds nothing but what xpromo writes there (the settings database, the cache
// folder with its catalogue and images, the port file, and their temporary files); anything
// else is refused with std::invalid_argument naming the first file it would have deleted, and
// nothing is removed. The root, the home folder and any folder above it are refused too.
void EmptyDataFolder(const std::filesystem::path& folder);

// Held by a board pass for its whole run (an advisory lock on the folder itself, so no file is
// added), so that two passes on one data folder queue instead of mixing their cache writes.
class DataFolderLock {
public:
    // Waits up to `waitSeconds` for another pass to end, then throws std::runtime_error saying
    // the folder is in use. The folder must exist.
    DataFolderLock(const std::filesystem::path& folder, double waitSeconds);

private:
    FolderLock lock_;
};

}  // namespace xpromo::app
