// Reading a file named on the command line without trusting it.
#include "app/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/http_client.h"

namespace app {

namespace {

// Owns the descriptor, so it is closed on each way out of ReadBoundedFile, including the
// exceptions thrown by Fail.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        // A failed open leaves a negative number here, and then there is nothing to close.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it may belong to another open file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
    throw std::runtime_error("cannot read '" + path.string() + "': " + why);
}

}  // namespace

// Taken from the HTTP client's default options, so a local file is held to the same limit as a
// download.
std::size_t MaxContentBytes() {
    return host::HttpClientOptions{}.maxBodyBytes;
}

std::string ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        Fail(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        Fail(path, std::strerror(errno));
    // Asked of the open descriptor, not of the path, so the answer is about the file that is read
    // below.
    if (!S_ISREG(st.st_mode))
        Fail(path, "not a regular file");
    // Refuses an oversized file before reading any of it.
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        Fail(path, std::to_string(st.st_size) + " bytes, more than the " +
                       std::to_string(maxBytes) + "-byte limit the board downloads");
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(path, std::strerror(errno));
        if (n == 0)
            return data;
        // The size seen earlier may be out of date if the file is growing, so the limit is applied
        // again before each append.
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            Fail(path,
                 "more than the " + std::to_string(maxBytes) + "-byte limit the board downloads");
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace app
