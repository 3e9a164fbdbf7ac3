#pragma once
// An SDK's share of an `xpromo play` run: its simulation installed in the engine, the script
// commands that start with its word, and its part of the JSON report.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "xpromo/host/engine/engine.h"

namespace xpromo::app {

// The --json report of a run; objects keep their keys in the order written.
using PlayReport = nlohmann::ordered_json;

// One field of a script line: a text, or nullopt for the bare word null (an absent text).
using ScriptField = std::optional<std::string>;

// What a run is built for, as the command line gave it.
struct PlayEnvironment {
    host::Engine& engine;
    bool android = false;  // --platform android
};

class PlaySdk {
public:
    virtual ~PlaySdk() = default;
    // The first word of this SDK's script commands: "ads", "marketing", "android".
    virtual std::string_view Word() const = 0;
    // Checks a command's fields (those after the word) when the script is read. Throws
    // std::invalid_argument with a message that says what is wrong (the caller adds the line).
    virtual void Check(const std::vector<ScriptField>& fields) const = 0;
    // Runs the command on the main thread between frames, and returns once every handler it
    // set off has returned, so that runs are repeatable. Throws std::exception for a command
    // that cannot be carried out now (the run logs it as an error line and goes on).
    virtual void Run(const std::vector<ScriptField>& fields) = 0;
    // Adds this SDK's fields to the --json report.
    virtual void Report(PlayReport& /*report*/) const {}
};

// Every SDK of the build, each built for this run and installed in env.engine. The list lives
// in app/play/sdks/play_sdks.cpp: one line an SDK.
std::vector<std::unique_ptr<PlaySdk>> MakePlaySdks(const PlayEnvironment& env);

}  // namespace xpromo::app
