#pragma once
// `xpromo stats --png FILE`: a bar chart of the tap rate of each game, labelled with the
// preview renderer's text.
#include <filesystem>
#include <vector>

#include "app/stats/game_names.h"
#include "app/stats/report_table.h"

namespace xpromo::app {

// At most this many bars; a line below them says how many were left out.
inline constexpr std::size_t kMaxChartBars = 100;

// Writes the chart of `games` (ReportTable::Games()) as a PNG, atomically. Throws
// std::runtime_error when the machine has no font or the file cannot be written.
void WriteTapRateChart(const std::vector<TableRow>& games, const GameNames& names,
                       const std::filesystem::path& file);

}  // namespace xpromo::app
