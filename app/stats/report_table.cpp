// The counts `xpromo stats` keeps while it streams access logs.
#include "app/stats/report_table.h"

#include <algorithm>

namespace xpromo::app {

// Counts impressions and taps per game, and per part when a breakdown is chosen, from lines given
// one at a time. AddLine raises the line total and one outcome counter together, and
// AddOverlongLine does the same for a line that is not parsed. Fits decides before the first row
// is touched, so a report is counted whole or not at all. Games and Rows return sorted copies.
void ReportTable::AddLine(std::string_view line) {
    ++lines_.lines;
    ReportLine report;
    switch (ParseAccessLine(line, report)) {
        case LineKind::Malformed:
            ++lines_.malformed;
            return;
        case LineKind::NotReport:
            ++lines_.notReports;
            return;
        case LineKind::Failed:
            ++lines_.failed;
            return;
        case LineKind::Report:
            break;
    }
    if (!Fits(report)) {
        ++lines_.tableFull;
        return;
    }
    ++lines_.reports;
    // A show with three keys adds one to reports but three impressions, one per game row.
    for (std::size_t i = 0; i < report.keyCount; ++i) {
        const RowKey game{report.version, report.keys[i], 0};
        Counts& c = games_[game];
        (report.tap ? c.taps : c.impressions) += 1;
        if (by_ != Breakdown::None) {
            Counts& p = parts_[RowKey{report.version, report.keys[i], PartOf(report, i)}];
            (report.tap ? p.taps : p.impressions) += 1;
        }
    }
}

void ReportTable::AddOverlongLine() {
    ++lines_.lines;
    ++lines_.malformed;
}

std::int32_t ReportTable::PartOf(const ReportLine& report, std::size_t position) const {
    switch (by_) {
        case Breakdown::Slot:
            // A tap's single key is at position 0 whatever was tapped, so its slot comes from the
            // report.
            return report.tap ? report.slot : static_cast<std::int32_t>(position);
        case Breakdown::Orientation:
            return static_cast<std::int32_t>(report.orientation);
        case Breakdown::Day:
            return report.day;
        case Breakdown::None:
            break;
    }
    return 0;
}

bool ReportTable::Fits(const ReportLine& report) const {
    const std::size_t needed = report.keyCount;
    // This quick test takes every key as new. Past it, a report gets in only if all its rows
    // exist, as counting it then adds none.
    if (games_.size() + needed <= kMaxRows && parts_.size() + needed <= kMaxRows)
        return true;
    for (std::size_t i = 0; i < report.keyCount; ++i) {
        if (!games_.contains(RowKey{report.version, report.keys[i], 0}))
            return false;
        if (by_ != Breakdown::None &&
            !parts_.contains(RowKey{report.version, report.keys[i], PartOf(report, i)}))
            return false;
    }
    return true;
}

std::vector<TableRow> ReportTable::Sorted(const Map& map) {
    std::vector<TableRow> rows;
    rows.reserve(map.size());
    for (const auto& [k, counts] : map)
        rows.push_back(TableRow{k.version, k.key, k.part, counts});
    std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
        if (a.version != b.version)
            return a.version < b.version;
        if (a.key != b.key)
            return a.key < b.key;
        return a.part < b.part;
    });
    return rows;
}

std::vector<TableRow> ReportTable::Games() const {
    return Sorted(games_);
}

std::vector<TableRow> ReportTable::Rows() const {
    // Without a breakdown AddLine puts nothing in parts_, so the game rows stand in, with part 0.
    return by_ == Breakdown::None ? Games() : Sorted(parts_);
}

}  // namespace xpromo::app
