#pragma once
// A scene test file (.play): a play script whose first lines may say what play's options
// would, `#! scenes: ads.json`, `#! options: --seed 3`, `#! env: TZ=Europe/Berlin`.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace xpromo::app {

struct TestFile {
    std::filesystem::path path;
    std::vector<std::filesystem::path>
        scenes;                        // absolute, from `#! scenes:` (relative to the file)
    std::vector<std::string> options;  // play's options, from `#! options:`
    std::vector<std::pair<std::string, std::string>> env;  // from `#! env:`
};

// Reads the header of a test file. Throws std::runtime_error naming the file and the line for
// a file that cannot be read, an unknown key, an option the runner sets itself, or no scenes.
TestFile ReadTestFile(const std::filesystem::path& path);

// Every .play file below the paths (files are taken as they are, folders searched
// recursively), each once, in path order. Throws std::runtime_error for a path that does not
// exist.
std::vector<std::filesystem::path> FindTestFiles(const std::vector<std::filesystem::path>& paths);

}  // namespace xpromo::app
