// The `stats` subcommand's options and run.
#include "app/stats/stats_cli.h"

namespace xpromo::app {

// Registers the `stats` subcommand with CLI11 and turns the parsed values into the StatsOptions
// that RunStats takes. AddStats binds the options to fields of the StatsArgs by reference, so that
// object must outlive parsing, and RunStatsCommand is meant for afterwards. Most values land
// directly in `options`; the breakdown and the catalogue paths arrive as strings and are converted
// just before the run.
CLI::App* AddStats(CLI::App& root, StatsArgs& a) {
    CLI::App* stats = root.add_subcommand(
        "stats", "Count the board's reports (impressions, taps) in web servers' access logs");
    stats
        ->add_option("LOG", a.options.logs,
                     "Access logs in the combined format, gzip-compressed or not; - for stdin")
        ->required();
    stats->add_option("--by", a.by, "Break each game's counts down by slot, orientation or day")
        ->check(CLI::IsMember({"slot", "orientation", "day"}));
    stats
        ->add_option("--catalogue", a.catalogues,
                     "Catalogue file with the games' names (adsinfo_N.csv names version N's; "
                     "another name every version's); repeat for several")
        ->check(CLI::ExistingFile);
    stats->add_flag("--json", a.options.json, "Print one JSON object instead of the table");
    stats->add_option("--png", a.options.png, "Also draw the tap rate by game into this PNG");
    stats->footer(
        "\nCounts the GETs of moregames/r.gif that boards with board.report on send once Shown "
        "(e=show: one impression per game shown) and for each tap that opened a link (e=tap), "
        "answered with 2xx. Prints per catalogue version and game: impressions, taps and tap "
        "rate. Lines that are not reports or do not parse are counted and skipped. Exit 1 when "
        "a log could not be read to its end.");
    return stats;
}

int RunStatsCommand(StatsArgs& a, std::ostream& out, std::ostream& err) {
    // Without --by the string is empty, no branch matches and options.by keeps its default, None.
    // Other words were already turned down by the IsMember check during parsing.
    if (a.by == "slot") {
        a.options.by = Breakdown::Slot;
    } else if (a.by == "orientation") {
        a.options.by = Breakdown::Orientation;
    } else if (a.by == "day") {
        a.options.by = Breakdown::Day;
    }
    // Replaces the list rather than adding to it, so a repeated call does not double the
    // catalogues.
    a.options.catalogues.assign(a.catalogues.begin(), a.catalogues.end());
    return RunStats(a.options, out, err);
}

}  // namespace xpromo::app
