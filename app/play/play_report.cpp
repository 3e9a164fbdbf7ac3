// The play report: the timeline a run records and the text it prints.
#include "app/play/play_report.h"

#include <fmt/format.h>

#include <utility>

#include "app/common/json_text.h"
#include "app/common/terminal_text.h"
#include "app/play/play.h"

namespace xpromo::app {

void Timeline::Attach(host::Engine& engine) {
    engine.AddLogSink(*this);
    engine.Journal().SetListener([this](const host::JournalRecord& r) { Journal(r); });
}

void Timeline::Detach(host::Engine& engine) {
    engine.RemoveLogSink(*this);
    engine.Journal().SetListener(nullptr);
}

void Timeline::SetLimit(std::size_t records) {
    std::lock_guard lock(mutex_);
    limit_ = records;
}

// The limit is tested again even after CountIfFull returned false: the mutex is free while a line
// is being formatted, so another thread may have taken the last place by then.
void Timeline::Keep(std::string line) {
    std::lock_guard lock(mutex_);
    if (lines_.size() < limit_)
        lines_.push_back(std::move(line));
    else
        ++droppedLines_;
}

// Test and count happen under one lock. A caller that gets true must drop its line without
// counting it again.
bool Timeline::CountIfFull() {
    std::lock_guard lock(mutex_);
    if (lines_.size() < limit_)
        return false;
    ++droppedLines_;
    return true;
}

void Timeline::Record(const host::LogRecord& r) noexcept {
    if (CountIfFull())
        return;
    try {
        // The time is padded to eight places with three decimals, so 1.5 prints as "   1.500" and
        // the columns line up.
        Keep(fmt::format("{:8.3f} {} {} {}", r.time, r.thread, platform::LevelName(r.level),
                         TerminalText(r.text)));
    } catch (const std::exception&) {  // out of memory: the line is lost, the run goes on
        std::lock_guard lock(mutex_);
        ++droppedLines_;
    }
}

void Timeline::Journal(const host::JournalRecord& r) noexcept {
    if (CountIfFull())
        return;
    try {
        Keep(fmt::format("{:8.3f} {} {} {} {}", r.time, r.thread, r.sdk, r.call, JsonText(r.args)));
    } catch (const std::exception&) {
        std::lock_guard lock(mutex_);
        ++droppedLines_;
    }
}

void Timeline::Field(double time, const std::string& name, const nlohmann::json& value) {
    // Lines and values fill up separately. With a limit of 2 and two log lines already kept, the
    // first watched value adds 1 to droppedLines_ but still enters fields_.
    if (!CountIfFull()) {
        Keep(fmt::format("{:8.3f} main watch {} = {}", time, TerminalText(name), JsonText(value)));
    }
    // Taken only after CountIfFull and Keep have returned, because each locks the same
    // non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (fields_.size() < limit_)
        fields_.push_back({{"t", time}, {"name", name}, {"value", value}});
    else
        ++droppedFields_;
}

void Timeline::Note(std::string line) {
    std::lock_guard lock(mutex_);
    // A note still takes up a place in lines_, so each one leaves less room for records under the
    // limit.
    lines_.push_back(std::move(line));
}

std::vector<std::string> Timeline::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> Timeline::TakeLines() {
    std::lock_guard lock(mutex_);
    // The drop counts stay as they were, and the emptied list can fill up to the limit again.
    return std::exchange(lines_, {});
}

std::size_t Timeline::DroppedLines() const {
    std::lock_guard lock(mutex_);
    return droppedLines_;
}

std::size_t Timeline::DroppedFields() const {
    std::lock_guard lock(mutex_);
    return droppedFields_;
}

nlohmann::ordered_json Timeline::Fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

void PrintPlayReport(const PlayResult& result, bool quiet, std::ostream& out) {
    if (!quiet) {
        // A report without a seed prints 0.
        out << "seed " << result.report.value("seed", 0ULL) << "\n";
        for (const std::string& line : result.timeline)
            out << line << "\n";
        if (result.droppedLines > 0) {
            out << fmt::format("({} more lines not kept: a report keeps the first {})\n",
                               result.droppedLines, kKeptReportRecords);
        }
    }
    // Final values are printed in quiet mode too, just without their heading.
    if (!result.finals.empty()) {
        if (!quiet)
            out << "final values:\n";
        for (const auto& [name, value] : result.finals) {
            out << "  " << TerminalText(name) << " = "
                << (value ? JsonText(*value) : "(no such target)") << "\n";
        }
    }
    out.flush();
}

}  // namespace xpromo::app
