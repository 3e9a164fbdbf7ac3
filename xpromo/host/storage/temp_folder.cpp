// A fresh temporary folder, removed with everything in it when its owner goes.
#include "xpromo/host/storage/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace xpromo::host {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::system_error(
            errno, std::generic_category(),
            "cannot create a temporary folder below '" + fs::temp_directory_path().string() + "'");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace xpromo::host
