#pragma once
// The file of a content folder that a URL path names, mapped as a static host maps it.
#include <filesystem>
#include <string>
#include <string_view>

namespace xpromo::app {

struct ContentPath {
    std::filesystem::path relative;  // below the content folder; empty when there is a problem
    std::string problem;             // what keeps the path from naming a published file
};

// `urlPath` (what follows the base address, query and fragment removed) percent-decoded, with
// empty and "." segments dropped and ".." taken back, as a web server maps it. A path that
// leaves the folder, holds a bad escape or a NUL, or names a hidden file or folder (a name
// starting with a dot, which publish leaves out) is a problem.
ContentPath ContentPathOfUrl(std::string_view urlPath);

// True for a file or folder name that publish leaves out and the server block denies.
bool IsHiddenName(std::string_view name);

}  // namespace xpromo::app
