#pragma once
// The figures of one bench run: the medians the benchmarks report, and the table of figures
// with their targets built from them, as printed and as written to the results file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xpromo::bench {

struct Figure {
    double seconds = 0;  // median time of one iteration
    std::map<std::string, double> counters;
};

// Keeps the median of every benchmark's repetitions while the console shows the usual output.
class MedianCollector final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failures_.push_back(run.benchmark_name() + ": " + run.error_message);
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // One repetition gives no aggregates: its run is the figure.
            const bool single =
                run.run_type == Run::RT_Iteration && run.repetitions <= 1 && !run.error_occurred;
            if (!median && !single)
                continue;
            Figure f;
            f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters)
                f.counters[name] = counter.value;
            figures_[run.run_name.function_name] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<Figure> Get(const std::string& name) const {
        auto it = figures_.find(name);
        if (it == figures_.end())
            return std::nullopt;
        return it->second;
    }
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    std::map<std::string, Figure> figures_;
    std::vector<std::string> failures_;
};

struct Memory {
    std::optional<double> passMiB;
    std::optional<double> floorMiB;
};

struct Row {
    std::string figure, measured, reference, ratio, target, met;
};

struct Report {
    std::vector<Row> rows;
    std::vector<std::string> notes;
    // One row for the history section: (column, value).
    std::vector<std::pair<std::string, std::string>> history;
    bool allMet = true;
    bool complete = true;  // every figure measured, no benchmark failed
};

std::string Fixed(double v, int digits);

// Every figure with its target; a figure that could not be measured is a row saying so.
Report BuildReport(const MedianCollector& c, const Memory& memory);

// The table of figures, as printed and as written.
std::string Table(const Report& r);
// The results file: the table, the machine and the date, the notes of the file before (kept
// as they are) and its history with one more row; written whole, then renamed into place.
void WriteResults(const std::filesystem::path& file, const Report& r);

}  // namespace xpromo::bench
