// Where the command finds its samples.
#include "app/common/samples.h"

#include <system_error>

namespace xpromo::app {

namespace fs = std::filesystem;

fs::path SamplesFolder() {
    std::error_code ec;
    const fs::path binary = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // For /usr/bin/xpromo the two parent_path() calls give /usr. If the link cannot be read or
        // there is no "scenes" folder there, the source tree is used.
        const fs::path installed = binary.parent_path().parent_path() / "share/xpromo/samples";
        if (fs::is_directory(installed / "scenes", ec))
            return installed;
    }
    return fs::path(XPROMO_SOURCE_DIR) / "samples";
}

std::optional<FoundSample> FindSample(const fs::path& given) {
    std::error_code ec;
    // A path that exists from the current folder wins over a sample of the same name.
    if (fs::exists(given, ec))
        return FoundSample{given, false};
    if (given.empty() || given.is_absolute())
        return std::nullopt;
    // Normalising leaves any ".." it cannot cancel at the front, so checking the first element is
    // enough: "scenes/../../x" becomes "../x" and is refused.
    fs::path relative = given.lexically_normal();
    if (auto first = relative.begin(); first != relative.end() && *first == "samples")
        relative = relative.lexically_relative("samples");
    // Only below the samples folder: "../x" names nothing of it.
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    const fs::path inSamples = SamplesFolder() / relative;
    if (fs::exists(inSamples, ec))
        return FoundSample{inSamples, true};
    return std::nullopt;
}

}  // namespace xpromo::app
