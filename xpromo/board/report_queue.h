#pragma once
// The board's reports as query texts, and the queue file that keeps the ones not yet sent: one
// report a line, the oldest first, at most kMaxQueuedReports.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

namespace xpromo::board {

// The queue file is read up to this size: 100 reports of the longest kind fit with room.
inline constexpr std::size_t kMaxReportQueueBytes = 64 * 1024;

// "e=show&v=VERSION&o=ORIENTATION&k=KEY0,KEY1,...": the keys in slot order, featured first.
std::string ShowReport(std::int32_t version, std::string_view orientation,
                       std::span<const std::int32_t> keys);
// "e=tap&v=VERSION&o=ORIENTATION&k=KEY&s=SLOT": SLOT is the position in the panel, 0 featured.
std::string TapReport(std::int32_t version, std::string_view orientation, std::int32_t key,
                      std::size_t slot);

// True for a text the two functions above could have written; the queue file is read through
// it, so an edited or broken file never makes the board ask for anything else.
bool IsReport(std::string_view report);

// Drops the oldest reports beyond kMaxQueuedReports, keeping the first `pinned` in place (a
// report in flight).
void KeepNewest(std::deque<std::string>& reports, std::size_t pinned = 0);

// The queue file's text and back; lines that are not reports are skipped.
std::string FormatReportQueue(const std::deque<std::string>& reports);
std::deque<std::string> ParseReportQueue(std::string_view text);

}  // namespace xpromo::board
