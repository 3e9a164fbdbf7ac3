#pragma once
// Child processes for the integration tests (the xpromo binary, nginx), on the command's own
// process runner: stdout on a pipe read by lines, every wait bounded, and the destructor kills
// and reaps a child that is still running.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/common/child_process.h"
#include "tests/support/test_world.h"

namespace xpromo::apptest {

class Subprocess {
public:
    // Starts argv[0] (a path) with stdout on a pipe; stderr goes to `stderrFile` when given.
    // Throws std::runtime_error when it cannot start.
    explicit Subprocess(const std::vector<std::string>& argv,
                        const std::filesystem::path& stderrFile = {});
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t Pid() const { return child_.Pid(); }
    // One line of stdout without its line feed; nullopt at end of output or after the time-out.
    std::optional<std::string> ReadLine(double timeoutSeconds);
    void Signal(int signal);
    // The exit status, or 128 + signal; nullopt when still running after the time-out.
    std::optional<int> Wait(double timeoutSeconds);
    bool Running();

private:
    app::ChildProcess child_;
    std::string buffer_;
};

// The xpromo binary of this build.
std::filesystem::path XpromoBinary();
// A loopback port that nothing listens on at the moment.
int FreeLoopbackPort();
// True once a TCP connection to 127.0.0.1:port succeeds within the time-out.
bool WaitForPort(int port, double timeoutSeconds);

// A fresh temporary folder, removed with everything in it at the end of its scope.
using TempDir = support::TempFolder;

}  // namespace xpromo::apptest
