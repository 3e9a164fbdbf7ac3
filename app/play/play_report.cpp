#include "app/play/play_report.h"

#include <fmt/format.h>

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

void Timeline::Record(const host::LogRecord& r) {
    std::string line =
        fmt::format("{:8.3f} {} {} {}", r.time, r.thread, platform::LevelName(r.level), r.text);
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void Timeline::Journal(const host::JournalRecord& r) {
    std::string line =
        fmt::format("{:8.3f} {} {} {} {}", r.time, r.thread, r.sdk, r.call, r.args.dump());
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void Timeline::Field(double time, const std::string& name, const nlohmann::json& value) {
    std::string line = fmt::format("{:8.3f} main watch {} = {}", time, name, value.dump());
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    fields_.push_back({{"t", time}, {"name", name}, {"value", value}});
}

void Timeline::Note(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> Timeline::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

nlohmann::ordered_json Timeline::Fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

void PrintPlayReport(const PlayResult& result, bool quiet, std::ostream& out) {
    if (!quiet) {
        out << "seed " << result.report.value("seed", 0ULL) << "\n";
        for (const std::string& line : result.timeline)
            out << line << "\n";
    }
    if (!result.finals.empty()) {
        if (!quiet)
            out << "final values:\n";
        for (const auto& [name, value] : result.finals)
            out << "  " << name << " = " << (value ? value->dump() : "(no such target)") << "\n";
    }
    out.flush();
}

}  // namespace xpromo::app
