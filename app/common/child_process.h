#pragma once
// A child process of the command: started with its output in files, waited for with a bound,
// and killed and reaped when its owner goes first.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xpromo::app {

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is a path
    // Added to (or replacing in) this process's environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::filesystem::path folder;      // working folder; empty: this process's
    std::filesystem::path stdoutFile;  // empty: /dev/null
    std::filesystem::path stderrFile;  // empty: /dev/null
};

class ChildProcess {
public:
    // Throws std::runtime_error when the child cannot start.
    explicit ChildProcess(const ChildSpec& spec);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status, or 128 + signal, once the child has ended; nullopt while it runs.
    std::optional<int> Poll();
    // Kills the child and reaps it.
    void Kill();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// This program's own executable.
std::filesystem::path SelfExecutable();

}  // namespace xpromo::app
