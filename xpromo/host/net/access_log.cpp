// Requests written one a line in the combined log format that web servers write, to a file.
#include "xpromo/host/net/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace xpromo::host {

namespace {

// As web servers escape logged values: nothing in a field can end it or the line.
void AppendEscaped(std::string& out, const std::string& value) {
    if (value.empty()) {
        out += '-';
        return;
    }
    static const char* const kHex = "0123456789ABCDEF";
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
}

}  // namespace

std::string CombinedLogLine(const AccessRecord& r) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(r.time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char when[64];
    // Month names in English whatever the locale, as the format wants.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long offset = local.tm_gmtoff / 60;
    std::snprintf(when, sizeof when, "%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld", local.tm_mday,
                  kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    std::string line;
    line.reserve(160 + r.target.size() + r.userAgent.size());
    AppendEscaped(line, r.remoteAddress);
    line += " - - [";
    line += when;
    line += "] \"";
    std::string request = r.method + " " + r.target + " " + r.version;
    AppendEscaped(line, request);
    line += "\" ";
    line += std::to_string(r.status);
    line += ' ';
    line += std::to_string(r.bodyBytes);
    line += " \"";
    AppendEscaped(line, r.referer);
    line += "\" \"";
    AppendEscaped(line, r.userAgent);
    line += '"';
    return line;
}

AccessLogFile::AccessLogFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw std::runtime_error("access log '" + path.string() +
                                 "': cannot open for appending: " + std::strerror(errno));
    }
}

AccessLogFile::~AccessLogFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void AccessLogFile::Write(const AccessRecord& record) {
    const std::string line = CombinedLogLine(record) + "\n";
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a full disk costs the log line, never the reply
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace xpromo::host
