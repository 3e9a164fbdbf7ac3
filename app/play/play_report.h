#pragma once
// What a play run reports as it goes: log records, journal records and watched values, in the
// order they happened, from whatever thread they came. Keeps at most kKeptReportRecords of
// each and counts the rest, so that a long run's memory stays flat.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xpromo/host/engine/engine.h"

namespace xpromo::app {

// Report lines, watched values, and the engine's log and journal records kept for one run.
constexpr std::size_t kKeptReportRecords = 100'000;

class Timeline final : public host::LogSink {
public:
    // Starts taking the engine's log and journal; Detach before the engine goes.
    void Attach(host::Engine& engine);
    void Detach(host::Engine& engine);

    // Never throws: a record that cannot be formatted must not fail the component that wrote it.
    void Record(const host::LogRecord& record) noexcept override;
    void Field(double time, const std::string& name, const nlohmann::json& value);
    // A line of its own (an expectation's result), already formatted; kept past the limit.
    void Note(std::string line);
    // Keeps at most `records` lines and as many watched values (kKeptReportRecords unless
    // set); the rest are only counted, without being formatted.
    void SetLimit(std::size_t records);

    std::vector<std::string> Lines() const;
    // The lines, moved out: the timeline keeps none after.
    std::vector<std::string> TakeLines();
    // Lines and watched values that came after the limit and were not kept.
    std::size_t DroppedLines() const;
    std::size_t DroppedFields() const;
    // {t, name, value} for every recorded value of a watched field.
    nlohmann::ordered_json Fields() const;

private:
    void Journal(const host::JournalRecord& record) noexcept;
    void Keep(std::string line);
    // True, and the line counted, when no more lines are kept.
    bool CountIfFull();

    mutable std::mutex mutex_;
    std::size_t limit_ = kKeptReportRecords;
    std::vector<std::string> lines_;
    std::size_t droppedLines_ = 0;
    std::size_t droppedFields_ = 0;
    nlohmann::ordered_json fields_ = nlohmann::ordered_json::array();
};

}  // namespace xpromo::app
