/*
 * CaptureLog copies records into memory under a mutex until a limit, then only counts them, with
 * errors also counted apart. Its readers take the same mutex and return copies, so the log can
 * grow while they are used. PrintLog keeps nothing and writes each record straight to a stream.
 */
#include "xpromo/host/core/log.h"

namespace xpromo::host {

void CaptureLog::Record(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    if (records_.size() < limit_) {
        records_.push_back(record);
    } else {
        ++dropped_;
        // With a limit of 2, an Info, an Error and another Error leave Dropped at 1 and
        // DroppedErrors at 1.
        if (record.level == platform::LogLevel::Error)
            ++droppedErrors_;
    }
}

void CaptureLog::SetLimit(std::size_t records) {
    std::lock_guard lock(mutex_);
    // Records already held stay, even when they exceed the new limit.
    limit_ = records;
}

std::size_t CaptureLog::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::size_t CaptureLog::DroppedErrors() const {
    std::lock_guard lock(mutex_);
    return droppedErrors_;
}

std::vector<LogRecord> CaptureLog::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<LogRecord> CaptureLog::RecordsFrom(std::size_t first) const {
    std::lock_guard lock(mutex_);
    if (first >= records_.size())
        return {};
    return {records_.begin() + static_cast<std::ptrdiff_t>(first), records_.end()};
}

std::size_t CaptureLog::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<std::string> CaptureLog::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_)
        out.push_back(r.text);
    return out;
}

std::vector<std::string> CaptureLog::Lines(platform::LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) {
        if (r.level == level)
            out.push_back(r.text);
    }
    return out;
}

int CaptureLog::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : records_) {
        if (r.text == text)
            ++n;
    }
    return n;
}

void CaptureLog::Clear() {
    std::lock_guard lock(mutex_);
    // The limit and both drop counts stay as they were; only the room for new records comes back.
    records_.clear();
}

void PrintLog::Record(const LogRecord& record) {
    // The precision bounds the read to the text's own length.
    std::fprintf(out_, "%.3f %s %.*s\n", record.time, platform::LevelName(record.level),
                 static_cast<int>(record.text.size()), record.text.data());
    // Flushed per record, so a line is handed over at once and is not lost if the process dies.
    std::fflush(out_);
}

}  // namespace xpromo::host
