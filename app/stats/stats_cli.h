#pragma once
// The `stats` subcommand's options and run.
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/stats/stats.h"

namespace xpromo::app {

struct StatsArgs {
    StatsOptions options;
    std::string by;
    std::vector<std::string> catalogues;
};

CLI::App* AddStats(CLI::App& root, StatsArgs& args);
int RunStatsCommand(StatsArgs& args, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
