#pragma once
// A child process: started with its output in files or on a pipe, polled, and killed and reaped
// when its owner goes first. The one process runner of the command and of the tests.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xpromo::app {

struct ChildLaunch {
    std::vector<std::string> argv;  // argv[0] is a path
    // Added to (or replacing in) this process's environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::filesystem::path folder;      // working folder; empty: this process's
    std::filesystem::path stdoutFile;  // empty: this process's stdout
    std::filesystem::path stderrFile;  // empty: this process's stderr
    bool stdoutPipe = false;           // stdout on a pipe that StdoutFd() reads instead
};

class ChildProcess {
public:
    // Throws std::runtime_error when the child cannot start.
    explicit ChildProcess(const ChildLaunch& launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The read end of the stdout pipe (stdoutPipe), -1 without one; closed with the object.
    int StdoutFd() const { return stdout_; }
    // The exit status, or 128 + signal, once the child has ended; nullopt while it runs.
    std::optional<int> Poll();
    // Sends a signal while the child runs.
    void Signal(int signal);
    // Kills the child and reaps it.
    void Kill();

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::optional<int> status_;
};

// This program's own executable.
std::filesystem::path SelfExecutable();

}  // namespace xpromo::app
