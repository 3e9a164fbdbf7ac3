#pragma once
// The counts `xpromo stats` keeps while it streams access logs: impressions and taps per
// catalogue version and game, optionally broken down by slot, orientation or day, and what
// happened to every line. Its size depends on the catalogues, never on the log's length.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/stats/access_line.h"

namespace xpromo::app {

enum class Breakdown { None, Slot, Orientation, Day };

struct Counts {
    std::uint64_t impressions = 0;
    std::uint64_t taps = 0;
};

// What became of the lines read.
struct LineCounts {
    std::uint64_t lines = 0;
    std::uint64_t reports = 0;     // counted
    std::uint64_t failed = 0;      // reports the server did not answer with 2xx (sent again)
    std::uint64_t notReports = 0;  // other requests
    std::uint64_t malformed = 0;   // not combined-format lines, broken reports, over-long lines
    std::uint64_t tableFull = 0;   // reports that would have needed more than kMaxRows rows
};

struct TableRow {
    std::int32_t version = 0;
    std::int32_t key = 0;
    // The breakdown's value: slot position, Orientation, or day count; 0 without a breakdown.
    std::int32_t part = 0;
    Counts counts;
};

class ReportTable {
public:
    // Rows kept at most in each table; a hostile log of endless versions cannot grow it.
    static constexpr std::size_t kMaxRows = 200'000;

    explicit ReportTable(Breakdown by) : by_(by) {}

    void AddLine(std::string_view line);
    // A line too long to be one the table wants; counted as malformed, never kept.
    void AddOverlongLine();

    Breakdown By() const { return by_; }
    const LineCounts& Lines() const { return lines_; }
    // Per version and game, sorted by version then key.
    std::vector<TableRow> Games() const;
    // Per version, game and the breakdown's value, sorted; Games() without a breakdown.
    std::vector<TableRow> Rows() const;

private:
    struct RowKey {
        std::int32_t version;
        std::int32_t key;
        std::int32_t part;
        bool operator==(const RowKey&) const = default;
    };
    struct RowHash {
        std::size_t operator()(const RowKey& k) const noexcept {
            std::uint64_t h = static_cast<std::uint32_t>(k.version);
            h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.key);
            h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.part);
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    using Map = std::unordered_map<RowKey, Counts, RowHash>;

    // True when every row `report` needs exists or fits.
    bool Fits(const ReportLine& report) const;
    std::int32_t PartOf(const ReportLine& report, std::size_t position) const;
    static std::vector<TableRow> Sorted(const Map& map);

    Breakdown by_;
    LineCounts lines_;
    Map games_;
    Map parts_;
};

}  // namespace xpromo::app
