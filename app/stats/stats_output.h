#pragma once
// What `xpromo stats` prints: the table of impressions, taps and tap rate, or one JSON object.
#include <ostream>
#include <string>

#include "app/stats/game_names.h"
#include "app/stats/report_table.h"

namespace xpromo::app {

// "by slot" and the like for the table's column; "slot", "orientation", "day" or "" otherwise.
const char* BreakdownName(Breakdown by);
// The breakdown's value as the table shows it: "3", "portrait", "2026-12-24".
std::string PartText(Breakdown by, std::int32_t part);
// "3.0%"; "-" without impressions.
std::string TapRateText(const Counts& counts);

void PrintStatsTable(const ReportTable& table, const GameNames& names, std::ostream& out);
// One JSON object: {by, lines, rows}, written row by row, so that a table of many rows never
// becomes a document in memory.
void WriteStatsJson(const ReportTable& table, const GameNames& names, std::ostream& out);

}  // namespace xpromo::app
