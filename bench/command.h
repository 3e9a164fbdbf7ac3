#pragma once
// Runs the command itself as a user would, for the figures that include its start-up: the wall
// time and the peak resident memory of one run.
#include <optional>
#include <string>
#include <vector>

namespace xpromo::bench {

struct CommandRun {
    double seconds = 0;     // wall clock, from spawn to exit
    double cpuSeconds = 0;  // user and system time of the command's threads
    long peakKiB = 0;
};

// Forks the process that starts the commands, while this one is still small: on Linux a child
// inherits the peak memory of the process it was started from, so starting them from the bench
// (which runs play in process) would count the bench's memory in theirs. Call first in main.
void StartCommandRunner();

// nullopt when it could not start or did not exit 0. Its output goes to /dev/null.
std::optional<CommandRun> RunCommand(const std::vector<std::string>& args);

// The built `xpromo`; empty when the bench was built without it.
std::string CommandPath();

}  // namespace xpromo::bench
