#pragma once
// Tunables of the board, named once and shared by its files.
#include <cstddef>
#include <string>
#include <string_view>

namespace xpromo::board {

inline constexpr int kMaxAttempts = 3;     // retries per counter before falling back or giving up
inline constexpr int kWatchdogTicks = 10;  // ticks the pass gets before the watchdog ends it
inline constexpr std::size_t kSlotCount = 9;
inline constexpr std::size_t kGridSlots = 8;

// The name the layout gives grid slot `i` (0-based): "Button01" to "Button08", the digit the
// slot's position in the selection.
inline std::string GridSlotName(std::size_t i) {
    return "Button0" + std::to_string(i + 1);
}

// Entries a catalogue may hold at most; more is a format error, so that a hostile catalogue
// cannot cost gigabytes of tables and log.
inline constexpr std::size_t kMaxCatalogueEntries = 10000;

// Stored-settings key of the link schemes a tap may open (comma-separated), and the schemes
// taken when it is absent.
inline constexpr std::string_view kLinkSchemesKey = "board.link_schemes";
inline constexpr std::string_view kDefaultLinkSchemes = "http,https,market,itms-apps";

// Opt-in reports of what players see and tap: a GET of a tiny file on the content server once
// the board is Shown. Only the stored setting's value "on" turns them on.
inline constexpr std::string_view kReportKey = "board.report";
inline constexpr std::string_view kReportOn = "on";
// A report not answered within this much game time has failed; it never holds up a pass.
inline constexpr double kReportTimeoutSeconds = 3.0;
// Reports that failed wait in this file of the data folder for the next pass, at most this many.
inline constexpr std::string_view kReportQueueFileName = "board_reports.txt";
inline constexpr std::size_t kMaxQueuedReports = 100;

}  // namespace xpromo::board
