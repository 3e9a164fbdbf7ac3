// Where the command finds its samples.
#include "app/samples.h"

#include <system_error>

namespace xpromo::app {

namespace fs = std::filesystem;

// Resolves /proc/self/exe and goes two folders up; a failed lookup or a missing scenes folder
// leads to the source tree instead of an exception.
fs::path SamplesFolder() {
    std::error_code ec;
    const fs::path binary = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = binary.parent_path().parent_path() / "share/xpromo/samples";
        if (fs::is_directory(installed / "scenes", ec))
            return installed;
    }
    return fs::path(XPROMO_SOURCE_DIR) / "samples";
}

}  // namespace xpromo::app
