// The board's reports as query texts, and the queue file that keeps the ones not yet sent.
#include "xpromo/board/report_queue.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "xpromo/board/board_limits.h"
#include "xpromo/board/board_text.h"

namespace xpromo::board {

namespace {

// Longer than any report the board writes (nine keys of ten digits and a sign).
constexpr std::size_t kMaxReportBytes = 256;

// Accepts an optional minus and then one to ten ASCII digits, ten being the length of the longest
// 32-bit value: "-2147483648" passes, while "", "-" and "+5" fail.
bool IsNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsOrientation(std::string_view text) {
    return text == "portrait" || text == "landscape";
}

}  // namespace

// The keys are joined with commas and no trailing one, so keys 7 and -3 end the text in "k=7,-3".
// An empty span ends it in "k=", which IsReport turns down.
std::string ShowReport(std::int32_t version, std::string_view orientation,
                       std::span<const std::int32_t> keys) {
    return fmt::format("e=show&v={}&o={}&k={}", version, orientation, fmt::join(keys, ","));
}

std::string TapReport(std::int32_t version, std::string_view orientation, std::int32_t key,
                      std::size_t slot) {
    return fmt::format("e=tap&v={}&o={}&k={}&s={}", version, orientation, key, slot);
}

bool IsReport(std::string_view report) {
    if (report.size() > kMaxReportBytes)
        return false;
    const std::vector<std::string_view> fields = SplitViews(report, '&');
    // Returns what follows "name=" in field i, as a view into `report`. A wrong name and an empty
    // value both come back empty, which the callers treat as a failure. The length test comes
    // first so that f[name.size()] stays in range.
    auto field = [&](std::size_t i, std::string_view name) -> std::string_view {
        const std::string_view f = fields[i];
        if (f.size() < name.size() + 1 || f.substr(0, name.size()) != name || f[name.size()] != '=')
            return {};
        return f.substr(name.size() + 1);
    };
    // The field count must be tested before field() is called, because field() indexes without a
    // check of its own.
    if (fields.size() == 4 && field(0, "e") == "show") {
        if (!IsNumber(field(1, "v")) || !IsOrientation(field(2, "o")))
            return false;
        const std::string_view keys = field(3, "k");
        if (keys.empty())
            return false;
        for (std::string_view key : SplitViews(keys, ',')) {
            if (!IsNumber(key))
                return false;
        }
        return true;
    }
    if (fields.size() == 5 && field(0, "e") == "tap") {
        return IsNumber(field(1, "v")) && IsOrientation(field(2, "o")) && IsNumber(field(3, "k")) &&
               IsNumber(field(4, "s"));
    }
    return false;
}

// The front is the oldest, so erasing at index `pinned` removes the oldest report that may go.
// With a limit of 3 and one pinned, A B C D becomes A C D. The second condition stops the loop
// when only pinned reports are left, where the erase position would be end().
void KeepNewest(std::deque<std::string>& reports, std::size_t pinned) {
    while (reports.size() > kMaxQueuedReports && reports.size() > pinned)
        reports.erase(reports.begin() + static_cast<std::ptrdiff_t>(pinned));
}

std::string FormatReportQueue(const std::deque<std::string>& reports) {
    std::string text;
    for (const std::string& r : reports) {
        text += r;
        // The last report gets its newline too, so an empty queue gives an empty text.
        text += '\n';
    }
    return text;
}

std::deque<std::string> ParseReportQueue(std::string_view text) {
    std::deque<std::string> reports;
    for (std::string_view line : SplitViews(text, '\n')) {
        // With CRLF line endings the '\r' would stay on the last field, and IsNumber would then
        // reject every such line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (IsReport(line))
            reports.emplace_back(line);
    }
    // Trimming waits until all lines are read, so skipped lines do not count towards the limit.
    KeepNewest(reports);
    return reports;
}

}  // namespace xpromo::board
