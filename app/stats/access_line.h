#pragma once
// One line of a web server's access log in the combined format, read as a board report (a GET
// of moregames/r.gif with the report in its query) or set aside as something else.
#include <array>
#include <cstdint>
#include <string_view>

namespace xpromo::app {

enum class LineKind {
    Report,     // a board's report that the server answered with 2xx
    Failed,     // a report answered otherwise: the board keeps it and sends it again
    NotReport,  // a well-formed line for some other request
    Malformed,  // not a combined-format line, or a report query the board never writes
};

enum class Orientation : std::uint8_t { Portrait, Landscape };

struct ReportLine {
    bool tap = false;  // else an impression
    std::int32_t version = 0;
    Orientation orientation = Orientation::Portrait;
    // Impressions: the keys in slot order; a tap: its key in keys[0].
    std::array<std::int32_t, 9> keys{};
    std::uint8_t keyCount = 0;
    std::uint8_t slot = 0;  // a tap's slot position, 0 featured
    std::int32_t day = 0;   // days since 1970-01-01 of the server's local date
};

// Reads `line` (no line break). Fills `report` only for Report and Failed.
LineKind ParseAccessLine(std::string_view line, ReportLine& report);

// "2026-12-24" for a day count of ParseAccessLine.
std::array<char, 10> DayText(std::int32_t day);

}  // namespace xpromo::app
