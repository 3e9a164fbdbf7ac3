#pragma once
// What a play run reports as it goes: log records, journal records and watched values, in the
// order they happened, from whatever thread they came.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xpromo/host/engine/engine.h"

namespace xpromo::app {

class Timeline final : public host::LogSink {
public:
    // Starts taking the engine's log and journal; Detach before the engine goes.
    void Attach(host::Engine& engine);
    void Detach(host::Engine& engine);

    void Record(const host::LogRecord& record) override;
    void Field(double time, const std::string& name, const nlohmann::json& value);
    // A line of its own (an expectation's result), already formatted.
    void Note(std::string line);

    std::vector<std::string> Lines() const;
    // {t, name, value} for every recorded value of a watched field.
    nlohmann::ordered_json Fields() const;

private:
    void Journal(const host::JournalRecord& record);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    nlohmann::ordered_json fields_ = nlohmann::ordered_json::array();
};

}  // namespace xpromo::app
