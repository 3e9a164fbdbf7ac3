// What `xpromo stats` prints: the table of impressions, taps and tap rate, or one JSON object.
#include "app/stats/stats_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/common/terminal_text.h"

namespace xpromo::app {

// Renders a filled ReportTable either as aligned text columns or as one JSON object, both taken
// from its Rows() and Lines(). BreakdownName and PartText turn the breakdown and a row's stored
// integer into words for both forms. Game names are looked up row by row, and only when catalogues
// were given. TapRateText serves the text table and the chart's figures, while the JSON carries
// the rate as a plain fraction.
const char* BreakdownName(Breakdown by) {
    switch (by) {
        case Breakdown::Slot:
            return "slot";
        case Breakdown::Orientation:
            return "orientation";
        case Breakdown::Day:
            return "day";
        case Breakdown::None:
            break;
    }
    return "";
}

// The meaning of `part` depends on the breakdown, so `by` must be the one the table was built
// with. Any orientation value other than Portrait reads as landscape, and without a breakdown the
// text is empty.
std::string PartText(Breakdown by, std::int32_t part) {
    switch (by) {
        case Breakdown::Slot:
            return std::to_string(part);
        case Breakdown::Orientation:
            return part == static_cast<std::int32_t>(Orientation::Portrait) ? "portrait"
                                                                            : "landscape";
        case Breakdown::Day: {
            const auto day = DayText(part);
            return std::string(day.data(), day.size());
        }
        case Breakdown::None:
            break;
    }
    return {};
}

// Nothing caps the rate: impressions and taps are separate counts, so 5 taps on 4 impressions read
// "125.0%".
std::string TapRateText(const Counts& c) {
    if (c.impressions == 0)
        return "-";
    return fmt::format("{:.1f}%",
                       100.0 * static_cast<double>(c.taps) / static_cast<double>(c.impressions));
}

void PrintStatsTable(const ReportTable& table, const GameNames& names, std::ostream& out) {
    const Breakdown by = table.By();
    const std::vector<TableRow> rows = table.Rows();
    // The heading "game" has four letters, so the column is at least that wide and longer names
    // widen it. games[i] belongs to rows[i]; `games` stays empty without a catalogue, which is why
    // later uses test Given() again.
    std::size_t gameWidth = 4;
    std::vector<std::string> games;
    if (names.Given()) {
        for (const TableRow& r : rows) {
            games.push_back(
                TerminalText(names.Name(r.version, r.key).value_or("(not in the catalogue)")));
            gameWidth = std::max(gameWidth, games.back().size());
        }
    }
    std::string header = fmt::format("{:>7}  {:>5}", "version", "key");
    if (names.Given())
        header += fmt::format("  {:<{}}", "game", gameWidth);
    if (by != Breakdown::None)
        header += fmt::format("  {:>11}", BreakdownName(by));
    header += fmt::format("  {:>11}  {:>9}  {:>8}", "impressions", "taps", "tap rate");
    out << header << "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TableRow& r = rows[i];
        std::string line = fmt::format("{:>7}  {:>5}", r.version, r.key);
        if (names.Given())
            line += fmt::format("  {:<{}}", games[i], gameWidth);
        if (by != Breakdown::None)
            line += fmt::format("  {:>11}", PartText(by, r.part));
        line += fmt::format("  {:>11}  {:>9}  {:>8}", r.counts.impressions, r.counts.taps,
                            TapRateText(r.counts));
        out << line << "\n";
    }
    const LineCounts& l = table.Lines();
    out << fmt::format(
        "{} lines: {} reports counted; skipped {} other requests, {} malformed, {} reports not "
        "answered with 2xx (the board sends them again)",
        l.lines, l.reports, l.notReports, l.malformed, l.failed);
    // Mentioned only when reports were turned away for lack of rows, so the usual summary stays
    // short.
    if (l.tableFull > 0)
        out << fmt::format(", {} beyond {} rows", l.tableFull, ReportTable::kMaxRows);
    out << "\n";
}

void WriteStatsJson(const ReportTable& table, const GameNames& names, std::ostream& out) {
    using nlohmann::json;
    auto text = [](const json& value) {
        // Catalogue text need not be valid UTF-8: broken bytes come out as U+FFFD.
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    const LineCounts& l = table.Lines();
    const json lines = {
        {"read", l.lines},          {"reports", l.reports}, {"not_reports", l.notReports},
        {"malformed", l.malformed}, {"failed", l.failed},   {"table_full", l.tableFull}};
    const Breakdown by = table.By();
    out << "{\n  \"by\": " << text(by == Breakdown::None ? json(nullptr) : json(BreakdownName(by)))
        << ",\n  \"lines\": " << text(lines) << ",\n  \"rows\": [";
    bool first = true;
    for (const TableRow& r : table.Rows()) {
        // The library's default object type sorts its keys, so `impressions` is printed before
        // `key` whatever the order of the assignments here.
        json row = {{"version", r.version}, {"key", r.key}};
        if (names.Given()) {
            const auto name = names.Name(r.version, r.key);
            row["game"] = name ? json(*name) : json(nullptr);
        }
        // Slots stay numbers in the JSON, while orientation and day are written as text under a
        // key named after the breakdown.
        if (by == Breakdown::Slot) {
            row["slot"] = r.part;
        } else if (by != Breakdown::None) {
            row[BreakdownName(by)] = PartText(by, r.part);
        }
        row["impressions"] = r.counts.impressions;
        row["taps"] = r.counts.taps;
        // A fraction, not a percentage: 3 taps on 100 impressions give 0.03. null tells a game
        // without counted impressions apart from one that was shown but not tapped.
        row["tap_rate"] = r.counts.impressions == 0
                              ? json(nullptr)
                              : json(static_cast<double>(r.counts.taps) /
                                     static_cast<double>(r.counts.impressions));
        // The separator goes before each row, so no comma trails the last one. If `first` is still
        // true after the loop there were no rows, and the array closes on the same line as "[]".
        out << (first ? "\n    " : ",\n    ") << text(row);
        first = false;
    }
    out << (first ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace xpromo::app
