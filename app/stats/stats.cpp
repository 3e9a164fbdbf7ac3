// `xpromo stats LOG...`: the board's opt-in reports counted from web servers' access logs.
#include "app/stats/stats.h"

#include <stdexcept>

#include "app/stats/game_names.h"
#include "app/stats/log_reader.h"
#include "app/stats/stats_chart.h"
#include "app/stats/stats_output.h"

namespace xpromo::app {

int RunStats(const StatsOptions& options, std::ostream& out, std::ostream& err) {
    // Read first, so that a bad catalogue stops the run before minutes of logs.
    const GameNames names(options.catalogues);
    ReportTable table(options.by);
    int status = 0;
    for (const std::string& log : options.logs) {
        try {
            ReadLogLines(
                log, [&table](std::string_view line) { table.AddLine(line); },
                [&table] { table.AddOverlongLine(); });
        } catch (const std::runtime_error& e) {
            err << "xpromo stats: " << e.what() << std::endl;
            status = 1;
        }
    }
    if (options.json) {
        WriteStatsJson(table, names, out);
        out.flush();
    } else {
        PrintStatsTable(table, names, out);
        out.flush();
    }
    if (!options.png.empty())
        WriteTapRateChart(table.Games(), names, options.png);
    return status;
}

}  // namespace xpromo::app
