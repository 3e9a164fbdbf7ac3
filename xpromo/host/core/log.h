#pragma once
// Log records and the sinks the host sends them to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/platform/log.h"

namespace xpromo::host {

struct LogRecord {
    double time = 0;  // engine time, seconds
    platform::LogLevel level = platform::LogLevel::Info;
    std::string text;
    std::string thread = "main";  // see xpromo/host/core/threads.h
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Record(const LogRecord& record) = 0;
};

// Keeps every record (or the first `Limit()`), for tests and for the command's JSON summary.
class CaptureLog : public LogSink {
public:
    void Record(const LogRecord& record) override;
    // Keeps at most `records` from now on; later ones are only counted (Dropped).
    void SetLimit(std::size_t records);
    std::size_t Dropped() const;
    // Error records among the dropped ones: "no errors" stays decidable past the limit.
    std::size_t DroppedErrors() const;
    std::vector<LogRecord> Records() const;
    // The records from index `first` on (none when there are fewer), for readers that follow
    // the log as it grows.
    std::vector<LogRecord> RecordsFrom(std::size_t first) const;
    std::size_t Size() const;
    // Texts only, in order.
    std::vector<std::string> Lines() const;
    std::vector<std::string> Lines(platform::LogLevel level) const;
    // Records whose text equals `text` exactly.
    int Count(std::string_view text) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    std::size_t limit_ = SIZE_MAX;
    std::size_t dropped_ = 0;
    std::size_t droppedErrors_ = 0;
};

// Prints "<seconds> <level> <text>", one line a record.
class PrintLog : public LogSink {
public:
    explicit PrintLog(std::FILE* out = stderr) : out_(out) {}
    void Record(const LogRecord& record) override;

private:
    std::FILE* out_;
};

}  // namespace xpromo::host
