#pragma once
// `xpromo stats LOG...`: the board's opt-in reports counted from web servers' access logs.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/stats/report_table.h"

namespace xpromo::app {

struct StatsOptions {
    std::vector<std::string> logs;  // files, gzip or plain; "-" for standard input
    Breakdown by = Breakdown::None;
    std::vector<std::filesystem::path> catalogues;  // game names (adsinfo_N.csv: version N)
    bool json = false;
    std::filesystem::path png;  // non-empty: a bar chart of the tap rate by game
};

// Prints the table (or JSON) on `out`. Returns 0; 1 when a log could not be opened or read to
// its end (each named on `err`; the table still counts every line read). Throws
// std::runtime_error for a catalogue or chart that cannot be used.
int RunStats(const StatsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
