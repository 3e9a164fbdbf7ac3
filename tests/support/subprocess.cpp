/*
 * Runs child processes with stdout on a pipe, and finds the binary and the ports that tests need.
 * Every wait computes a deadline on the steady clock, so changes to the system time do not stretch
 * or cut it. ReadLine keeps bytes beyond the current line in buffer_ for the next call.
 */
#include "subprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace xpromo::apptest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::chrono::milliseconds Millis(double seconds) {
    // Fractions of a millisecond are cut off: 0.25 gives 250, 0.0005 gives 0.
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

}  // namespace

namespace {

// Builds the whole launch description in one call, since child_ is constructed from it in the
// initializer list.
app::ChildLaunch PipedSpec(const std::vector<std::string>& argv, const fs::path& stderrFile) {
    app::ChildLaunch launch;
    launch.argv = argv;
    launch.stderrFile = stderrFile;
    launch.stdoutPipe = true;
    return launch;
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, const fs::path& stderrFile)
    : child_(PipedSpec(argv, stderrFile)) {}

Subprocess::~Subprocess() = default;

std::optional<std::string> Subprocess::ReadLine(double timeoutSeconds) {
    const auto deadline = Clock::now() + Millis(timeoutSeconds);
    for (;;) {
        // The buffer comes before the deadline, so a line already received is returned even with a
        // time-out of 0. From "ab\ncd" this returns "ab" and leaves "cd".
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a full millisecond left counts as expired. A partial line stays in buffer_ for
        // a later call.
        if (left.count() <= 0 || child_.StdoutFd() < 0)
            return std::nullopt;
        pollfd p{child_.StdoutFd(), POLLIN, 0};
        // On a time-out or an interrupted call, the top of the loop decides whether time remains.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(child_.StdoutFd(), chunk, sizeof chunk);
        // 0 is the end of output and a negative value a read error; both end the read without a
        // line.
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void Subprocess::Signal(int signal) {
    child_.Signal(signal);
}

std::optional<int> Subprocess::Wait(double timeoutSeconds) {
    const auto deadline = Clock::now() + Millis(timeoutSeconds);
    for (;;) {
        // Checked before the deadline, so Wait(0) still reports a child that has already exited.
        if (auto status = child_.Poll())
            return status;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Subprocess::Running() {
    return !child_.Poll();
}

fs::path XpromoBinary() {
    // A non-empty variable takes precedence over the location of the running test.
    if (const char* dir = std::getenv("XPROMO_BUILD_DIR"); dir && *dir) {
        return fs::path(dir) / "app" / "xpromo";
    }
    // Test executables sit in the build folder's root.
    return fs::read_symlink("/proc/self/exe").parent_path() / "app" / "xpromo";
}

int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("socket: " + std::string(strerror(errno)));
    // The port stays 0, which makes the kernel choose a free one at bind; getsockname then reads
    // the choice back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(s);
        throw std::runtime_error("cannot find a free loopback port: " +
                                 std::string(strerror(errno)));
    }
    close(s);
    return ntohs(addr.sin_port);
}

bool WaitForPort(int port, double timeoutSeconds) {
    const auto deadline = Clock::now() + Millis(timeoutSeconds);
    // Tries at least once, even with a time-out of 0. Each try takes a new socket, because one
    // whose connect failed cannot portably be reused.
    do {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

}  // namespace xpromo::apptest
