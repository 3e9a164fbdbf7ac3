#pragma once
// One expectation of a script as it was read, and its state while the run goes on; shared by
// the reading and the checking of expectations.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/play/expect/expectations.h"
#include "app/play/play_targets.h"

namespace xpromo::app {

enum class ExpectKind { Field, Sdk, NoSdk, Log, NoErrors, Gui, Scene };

struct Expectations::Entry {
    ScriptLine line;
    std::string text;
    ExpectKind kind = ExpectKind::Field;
    // Field
    MemberRef member;
    std::string op;
    nlohmann::json value;
    double tolerance = 0;
    // Sdk, NoSdk
    std::string sdk, call;
    std::optional<nlohmann::json> args;
    // Log
    platform::LogLevel level = platform::LogLevel::Info;
    std::string logText;
    bool substring = false;
    // Gui, Scene
    std::string label;
    int scene = 0;

    std::optional<double> within;
    // Set by Start: watching until `deadline`, from journal position `cursor` for Sdk.
    bool watching = false;
    double deadline = 0;
    std::size_t cursor = 0;
    nlohmann::json lastActual;
    std::optional<ExpectResult> result;  // set once decided, never changed after
};

}  // namespace xpromo::app
