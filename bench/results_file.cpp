// The results file: the latest figures with the machine and the date, the notes kept, and one
// history row a run.
#include <sys/utsname.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_env.h"
#include "bench/figures.h"

namespace xpromo::bench {

namespace fs = std::filesystem;

namespace {

// Gives the text after the colon of the first line that starts with prefix: "MemTotal:   16384 kB"
// becomes "16384 kB". A matching line without a colon comes back whole. A file that cannot be
// opened yields no lines, so the result is "unknown".
std::string ReadFirstMatch(const char* file, const std::string& prefix) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            auto colon = line.find(':');
            std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "unknown";
}

std::string Machine() {
    // Zero-filled, so the two names are empty strings if uname fails.
    utsname u{};
    uname(&u);
    std::ostringstream s;
    s << ReadFirstMatch("/proc/cpuinfo", "model name") << ", "
      << std::thread::hardware_concurrency() << " cores, "
      << ReadFirstMatch("/proc/meminfo", "MemTotal") << ", " << u.sysname << " " << u.release;
    return s.str();
}

// The text starts with the year, which OldHistory relies on to tell dated rows from the table's
// header.
std::string NowUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

}  // namespace

// Cells go out as they are, so a vertical bar inside one would split it into two columns.
std::string Table(const Report& r) {
    std::ostringstream s;
    s << "| Figure | Measured | Against | Ratio | Target | Met |\n";
    s << "|---|---|---|---|---|---|\n";
    for (const Row& row : r.rows) {
        s << "| " << row.figure << " | " << row.measured << " | " << row.reference << " | "
          << row.ratio << " | " << row.target << " | " << row.met << " |\n";
    }
    return s.str();
}

namespace {

// The hand-written notes of an earlier results file (why a target is missed), kept as they are.
std::string OldNotes(const fs::path& file) {
    std::ifstream in(file);
    std::string line, notes;
    bool inNotes = false;
    while (std::getline(in, line)) {
        // Each second-level heading switches copying on or off, and the Notes heading itself is
        // part of the copy. A "### " heading does not match and stays within the notes.
        if (line.rfind("## ", 0) == 0)
            inNotes = line == "## Notes";
        if (inNotes)
            notes += line + "\n";
    }
    return notes;
}

// Keeps the history rows of an earlier results file, so a slower pass shows against them.
std::vector<std::string> OldHistory(const fs::path& file) {
    std::vector<std::string> rows;
    std::ifstream in(file);
    std::string line;
    bool inHistory = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            inHistory = line == "## History";
        // Rows whose date starts with 2 pass; the header and the rule stay behind because
        // WriteResults writes new ones.
        if (inHistory && line.rfind("| 2", 0) == 0)
            rows.push_back(line);
    }
    return rows;
}

}  // namespace

void WriteResults(const fs::path& file, const Report& r) {
    // Both reads must come before the file is replaced at the end. A first run, with no file yet,
    // gets empty history and notes.
    std::vector<std::string> history = OldHistory(file);
    const std::string notes = OldNotes(file);
    std::string header = "| Date |", rule = "|---|", row = "| " + NowUtc() + " |";
    // Header, rule and row grow together, one cell per column. Old rows are printed under this
    // run's header unchanged.
    for (const auto& [column, value] : r.history) {
        header += " " + column + " |";
        rule += "---|";
        row += " " + value + " |";
    }
    history.push_back(row);
    std::ostringstream s;
    s << "# Benchmark results\n\n"
      << "Written by `make bench` (bench/run). Every figure is the median of " << Env().repetitions
      << " repetitions, all benchmarks interleaved in one run; the pass figures go through "
         "`app::RunBoardPass` with the real HTTP client against `host::ContentServer` on "
         "127.0.0.1.\n\n"
      << "## Latest run\n\n"
      << "- Date: " << NowUtc() << "\n"
      << "- Machine: " << Machine() << "\n\n"
      << Table(r) << "\n";
    for (const std::string& note : r.notes)
        s << "- " << note << "\n";
    if (!r.notes.empty())
        s << "\n";
    if (!notes.empty())
        s << notes;
    if (!notes.empty() && notes.back() != '\n')
        s << "\n";
    s << "## History\n\n"
      << "One row a run, oldest first.\n\n"
      << header << "\n"
      << rule << "\n";
    for (const std::string& line : history)
        s << line << "\n";
    // Written beside the target and renamed over it, so a write error thrown here leaves the old
    // history in place. The inner scope closes the stream before the rename.
    const fs::path temp = file.string() + ".new";
    {
        std::ofstream out(temp);
        out << s.str();
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, file);
}

}  // namespace xpromo::bench
