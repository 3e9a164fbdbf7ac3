#pragma once
// Requests written one a line in the combined log format that web servers write (and that
// `xpromo stats` reads), to a file opened for appending.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace xpromo::host {

struct AccessRecord {
    std::string remoteAddress;
    std::chrono::system_clock::time_point time;
    std::string method;
    std::string target;   // as the request line sent it: path and query, still encoded
    std::string version;  // "HTTP/1.1"
    int status = 0;
    std::size_t bodyBytes = 0;
    std::string referer;    // empty: none
    std::string userAgent;  // empty: none
};

// `ADDR - - [24/Dec/2026:16:58:52 +0000] "GET /path?q HTTP/1.1" 200 43 "REFERER" "AGENT"`,
// the time in the local zone, quotes, backslashes and bytes outside printable ASCII written as
// \xHH, a missing value as "-". No line break.
std::string CombinedLogLine(const AccessRecord& record);

// Appends one line a record; safe to share between the server's threads. Each line goes out in
// one write, so lines from several writers never interleave.
class AccessLogFile {
public:
    // Throws std::runtime_error naming the file when it cannot be opened for appending.
    explicit AccessLogFile(const std::filesystem::path& path);
    ~AccessLogFile();
    AccessLogFile(const AccessLogFile&) = delete;
    AccessLogFile& operator=(const AccessLogFile&) = delete;

    void Write(const AccessRecord& record);

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace xpromo::host
