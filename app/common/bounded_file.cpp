// Reading a file named on the command line without trusting it.
#include "app/common/bounded_file.h"

#include <stdexcept>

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

std::string ReadBoundedStream(std::istream& in, const std::string& name, std::size_t maxBytes) {
    std::string out;
    char buffer[64 * 1024];
    // The last read is usually short and sets eofbit and failbit; gcount() still counts its bytes,
    // so they are appended before the loop ends.
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto n = static_cast<std::size_t>(in.gcount());
        // `out` never grows past maxBytes, so this subtraction cannot wrap, whereas a sum could
        // for a huge limit.
        if (n > maxBytes - out.size()) {
            throw std::runtime_error(name + " holds more than the " + std::to_string(maxBytes) +
                                     "-byte limit");
        }
        out.append(buffer, n);
    }
    // A normal end of input sets failbit too, so only badbit marks a real read error.
    if (in.bad())
        throw std::runtime_error("could not read " + name);
    return out;
}

}  // namespace xpromo::app
