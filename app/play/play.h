#pragma once
// `xpromo play`: a game's scenes in our host on virtual time, driven by a script of calls, SDK
// events, app events and presses, reporting the log, the SDK journal and watched fields.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/play/sdks/play_sdk.h"

namespace xpromo::app {

struct PlayOptions {
    std::vector<std::filesystem::path> scenes;  // the build's scene list; scene 0 loads first
    std::string script;                         // the script's text
    std::optional<double> until;  // end of the run; default one second after the last line
    int fps = 60;
    std::optional<std::uint64_t> seed;  // chosen and reported when absent
    std::optional<std::string> now;     // local wall-clock time at t = 0, YYYY-MM-DDTHH:MM:SS
    std::filesystem::path dataFolder;   // empty: a temporary folder, removed at the end
    bool android = false;
    int screenWidth = 1080;
    int screenHeight = 1920;
    // False when nothing reads the run's records afterwards (a --quiet text report): the log,
    // journal and watched values are counted, not kept, so that a long run's memory stays
    // flat. The engine still keeps the log and journal when the script has expectations.
    bool keepRecords = true;
    // Polled between lines and every virtual second: when it holds a signal number, the run
    // stops, tears down (removing a temporary data folder) and gives exit status 128 + it.
    const std::atomic<int>* interrupt = nullptr;
    // Runs once the engine and its SDKs are built, before scene 0 loads (the console installs
    // its GUI here).
    std::function<void(host::Engine&)> prepareEngine;
    // Runs once the run has reached its end, before the engine goes (the console takes its
    // screenshot here).
    std::function<void(host::Engine&)> runEnded;
};

struct PlayResult {
    // 0 ran to the end, 2 bad usage or a bad script, 128 + N stopped by signal N, 1 an
    // expectation failed or any other failure.
    int exitStatus = 0;
    bool scriptFault = false;  // exit status 2 because of a script line
    std::string failure;       // the reason when exitStatus is not 0
    bool ran = false;          // the run took place: report, timeline and finals are filled in
    PlayReport report;         // the --json object, when the run took place
    // The text report's lines: log, journal and watched fields in the order they happened.
    std::vector<std::string> timeline;
    std::size_t droppedLines = 0;  // timeline lines past the report's limit, not kept
    // Each watch's value at the end, nullopt when its target was gone.
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> finals;
};

// What ends a run whose `interrupt` was set.
class PlayInterrupted : public std::runtime_error {
public:
    explicit PlayInterrupted(int signal);
    int Signal() const { return signal_; }

private:
    int signal_;
};

// Runs the scenes with the script. Never throws for bad input: a bad script gives exit status
// 2 and an unreadable scene 1, with `failure` saying why; a run with a failed expectation
// gives 1 and its whole report.
PlayResult RunPlay(const PlayOptions& options);

// The text report: the seed, then log, journal and watched fields in time order, then the
// final values of the watched fields. `quiet` prints the final values only.
void PrintPlayReport(const PlayResult& result, bool quiet, std::ostream& out);

}  // namespace xpromo::app
