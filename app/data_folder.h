#pragma once
// Where the command keeps the board's cache and settings between runs.
#include <filesystem>
#include <string>

namespace app {

// $XDG_DATA_HOME/xpromo, else $HOME/.local/share/xpromo. Throws std::runtime_error when
// neither variable is set to an absolute path.
std::filesystem::path DefaultDataFolder();

// Removes everything inside `folder` and leaves it empty (created when missing). Refuses, with
// std::invalid_argument, an empty path, the root, the home folder or any folder above it.
void EmptyDataFolder(const std::filesystem::path& folder);

}  // namespace app
