// Reading a file named on the command line without trusting it.
#include "app/common/bounded_file.h"

#include "xpromo/host/storage/files.h"
#include "xpromo/platform/http.h"

namespace xpromo::app {

std::size_t MaxContentBytes() {
    return platform::kMaxBodyBytes;
}

std::string ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const std::vector<std::uint8_t> bytes = host::ReadRegularFileBytes(path, maxBytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace xpromo::app
