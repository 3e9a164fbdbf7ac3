// Runs every benchmark side by side (repetitions interleaved at random), then prints the figures
// with their targets and writes them, with the machine and the date, into the results file.
//
//   xpromo_bench --content=30:DIR --content=100:DIR --images=DIR --work=DIR
//                [--reps=7] [--memory-runs=3] [--results=bench/RESULTS.md] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_env.h"

extern char** environ;

namespace xpromo::bench {
namespace {

namespace fs = std::filesystem;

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
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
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

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Peak resident memory of one run of the command, in KiB; nullopt when it did not exit 0.
std::optional<long> PeakKiB(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return usage.ru_maxrss;
}

struct Memory {
    std::optional<double> passMiB;
    std::optional<double> floorMiB;
};

Memory MeasureMemory(int runs) {
    Memory m;
#ifdef XPROMO_COMMAND
    const std::string command = XPROMO_COMMAND;
    auto it = Env().freshServers.find(100);
    if (it == Env().freshServers.end())
        return m;
    std::vector<double> pass, floor;
    for (int i = 0; i < runs; ++i) {
        const fs::path data = Env().work / "memory-data";
        const fs::path out = Env().work / "memory-out";
        if (auto kib = PeakKiB({command, "board", "--fresh", "--server", it->second->BaseUrl(),
                                "--data", data.string(), "--out", out.string()})) {
            pass.push_back(*kib / 1024.0);
        }
        if (auto kib = PeakKiB({command, "--help"}))
            floor.push_back(*kib / 1024.0);
    }
    if (!pass.empty())
        m.passMiB = Median(pass);
    if (!floor.empty())
        m.floorMiB = Median(floor);
#else
    (void)runs;
#endif
    return m;
}

std::string Fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

struct Row {
    std::string figure, measured, reference, ratio, target, met;
};

std::string Verdict(bool ok) {
    return ok ? "yes" : "NO";
}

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
    utsname u{};
    uname(&u);
    std::ostringstream s;
    s << ReadFirstMatch("/proc/cpuinfo", "model name") << ", "
      << std::thread::hardware_concurrency() << " cores, "
      << ReadFirstMatch("/proc/meminfo", "MemTotal") << ", " << u.sysname << " " << u.release;
    return s.str();
}

std::string NowUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

struct Report {
    std::vector<Row> rows;
    std::vector<std::string> notes;
    // One row for the history section: (column, value).
    std::vector<std::pair<std::string, std::string>> history;
    bool allMet = true;
};

Report BuildReport(const MedianCollector& c, const Memory& memory) {
    Report r;
    auto missing = [&](const std::string& what, const std::string& column) {
        r.rows.push_back({what, "not measured", "", "", "", "NO"});
        r.history.emplace_back(column, "-");
        r.allMet = false;
    };

    auto durable = c.Get("cache_write/durable");
    auto plain = c.Get("cache_write/plain");
    for (const auto& [entries, server] : Env().freshServers) {
        const std::string n = std::to_string(entries);
        const std::string what = "Fresh pass, " + n + " entries, ShowAds to Shown (" +
                                 std::to_string(Env().replyDelayMs) + " ms a reply)";
        auto pass = c.Get("fresh_pass/" + n);
        auto loop = c.Get("curl_loop/" + n);
        if (!pass || !loop) {
            missing(what, "fresh " + n + " ratio");
            continue;
        }
        const double ratio = pass->seconds / loop->seconds;
        const bool ok = ratio <= 1.10;
        r.allMet = r.allMet && ok;
        r.rows.push_back({what, Fixed(pass->seconds * 1e3, 1) + " ms",
                          "curl loop, same " + Fixed(loop->counters["requests"], 0) +
                              " URLs: " + Fixed(loop->seconds * 1e3, 1) + " ms",
                          Fixed(ratio, 3), "<= 1.10", Verdict(ok)});
        const double client = pass->counters["client_connections"];
        const double served = pass->counters["server_connections"];
        const bool oneConnection = client == 1 && served == 1;
        r.allMet = r.allMet && oneConnection;
        r.rows.push_back({"Connections per fresh pass, " + n + " entries (one host)",
                          Fixed(client, 0) + " opened by the client, " + Fixed(served, 0) +
                              " accepted by the server",
                          Fixed(pass->counters["requests"], 0) + " requests", "", "1 per host",
                          Verdict(oneConnection)});
        r.history.emplace_back("fresh " + n + " ratio", Fixed(ratio, 3));
        if (durable && plain) {
            // Images are cached without flushes; the catalogue is the one durable write.
            const double flushes = durable->seconds - plain->seconds;
            r.rows.push_back({"Of which durable cache writes, " + n + " entries",
                              Fixed(flushes * 1e3, 1) + " ms (the catalogue)",
                              "the pass over the loop: " +
                                  Fixed((pass->seconds - loop->seconds) * 1e3, 1) + " ms",
                              Fixed((pass->seconds - flushes) / loop->seconds, 3) + " without",
                              "(reported)", ""});
        }
    }

    const std::string warmWhat = "Warm pass, " + std::to_string(Env().warmEntries) +
                                 " entries, ShowAds to Shown (0 ms a reply)";
    auto warm = c.Get("warm_pass");
    auto nine = c.Get("read_decode_nine");
    if (warm && nine) {
        const double ratio = warm->seconds / nine->seconds;
        const double requests = warm->counters["requests"];
        const bool ok = requests == 1;
        r.allMet = r.allMet && ok;
        r.rows.push_back(
            {warmWhat, Fixed(warm->seconds * 1e3, 2) + " ms",
             "reading and decoding the nine files: " + Fixed(nine->seconds * 1e3, 2) + " ms",
             Fixed(ratio, 2), "(reported)", ""});
        r.rows.push_back({"Requests per warm pass", Fixed(requests, 0),
                          Fixed(warm->counters["client_connections"], 0) + " connection(s)", "",
                          "1", Verdict(ok)});
        r.history.emplace_back("warm ms", Fixed(warm->seconds * 1e3, 2));
    } else {
        missing(warmWhat, "warm ms");
    }

    if (durable && plain) {
        r.rows.push_back(
            {"Writing one cached image (temporary file, file and folder flushed, "
             "rename)",
             Fixed(durable->seconds * 1e6, 0) + " us",
             "the same without flushes: " + Fixed(plain->seconds * 1e6, 0) + " us",
             Fixed(durable->seconds / plain->seconds, 1), "(reported)", ""});
    }

    for (const char* format : {"jpeg", "png"}) {
        const bool jpeg = format == std::string("jpeg");
        const std::string what =
            std::string(jpeg ? "JPEG" : "PNG") + " decode of the sample images, per image";
        const std::string column = std::string(format) + " ratio";
        auto paired = c.Get(std::string("decode_") + format);
        if (!paired || paired->counters["direct_s"] <= 0) {
            missing(what, column);
            continue;
        }
        const double ours = paired->counters["host_s"];
        const double direct = paired->counters["direct_s"];
        const double ratio = ours / direct;
        const bool ok = ratio <= 1.05;
        r.allMet = r.allMet && ok;
        r.rows.push_back({what, Fixed(ours * 1e6, 1) + " us",
                          std::string("direct ") + (jpeg ? "libturbojpeg" : "libspng") +
                              " call, alternating: " + Fixed(direct * 1e6, 1) + " us",
                          Fixed(ratio, 3), "<= 1.05", Verdict(ok)});
        r.history.emplace_back(column, Fixed(ratio, 3));
    }

    // The stats command streams: lines a second over a million-line log, on one core.
    const std::string statsWhat =
        "`xpromo stats --by slot`, a million-line access log, lines a second (one core)";
    auto statsPlain = c.Get("stats/plain");
    auto statsGzip = c.Get("stats/gzip");
    if (statsPlain && statsPlain->seconds > 0) {
        const double rate = statsPlain->counters["lines"] / statsPlain->seconds;
        const bool ok = rate >= 1e6;
        r.allMet = r.allMet && ok;
        r.rows.push_back(
            {statsWhat, Fixed(rate / 1e6, 2) + " M lines/s",
             statsGzip && statsGzip->seconds > 0
                 ? "the same log gzip-compressed: " +
                       Fixed(statsGzip->counters["lines"] / statsGzip->seconds / 1e6, 2) +
                       " M lines/s"
                 : "",
             "", ">= 1 M lines/s", Verdict(ok)});
        r.history.emplace_back("stats M lines/s", Fixed(rate / 1e6, 2));
    } else {
        missing(statsWhat, "stats M lines/s");
    }

    if (memory.passMiB) {
        r.rows.push_back(
            {"Peak memory, fresh 100-entry pass (`xpromo board --fresh`)",
             Fixed(*memory.passMiB, 1) + " MiB",
             memory.floorMiB ? "`xpromo --help`: " + Fixed(*memory.floorMiB, 1) + " MiB" : "", "",
             "(reported)", ""});
        r.history.emplace_back("peak MiB", Fixed(*memory.passMiB, 1));
    } else {
        missing("Peak memory, fresh 100-entry pass", "peak MiB");
    }
    for (const std::string& f : c.Failures())
        r.notes.push_back("benchmark error: " + f);
    return r;
}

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

// The hand-written notes of an earlier results file (why a target is missed), kept as they are.
std::string OldNotes(const fs::path& file) {
    std::ifstream in(file);
    std::string line, notes;
    bool inNotes = false;
    while (std::getline(in, line)) {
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
        if (inHistory && line.rfind("| 2", 0) == 0)
            rows.push_back(line);
    }
    return rows;
}

void WriteResults(const fs::path& file, const Report& r) {
    std::vector<std::string> history = OldHistory(file);
    const std::string notes = OldNotes(file);
    std::string header = "| Date |", rule = "|---|", row = "| " + NowUtc() + " |";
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
    const fs::path temp = file.string() + ".new";
    {
        std::ofstream out(temp);
        out << s.str();
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, file);
}

struct Args {
    fs::path results;
    int memoryRuns = 3;
    std::vector<char*> rest;
};

Args ParseArgs(int argc, char** argv) {
    Args a;
    BenchEnv& env = Env();
    a.rest.push_back(argv[0]);
    bool interleaving = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* flag) -> std::optional<std::string> {
            const std::string prefix = std::string(flag) + "=";
            if (arg.rfind(prefix, 0) == 0)
                return arg.substr(prefix.size());
            return std::nullopt;
        };
        if (auto v = value("--content")) {
            const auto colon = v->find(':');
            if (colon == std::string::npos)
                throw std::invalid_argument("--content=N:DIR");
            env.content[std::stoi(v->substr(0, colon))] = fs::absolute(v->substr(colon + 1));
        } else if (auto w = value("--work")) {
            env.work = fs::absolute(*w);
        } else if (auto im = value("--images")) {
            env.images = fs::absolute(*im);
        } else if (auto r = value("--reps")) {
            env.repetitions = std::max(1, std::stoi(*r));
        } else if (auto m = value("--memory-runs")) {
            a.memoryRuns = std::max(1, std::stoi(*m));
        } else if (auto res = value("--results")) {
            a.results = *res;
        } else {
            if (arg.rfind("--benchmark_enable_random_interleaving", 0) == 0)
                interleaving = true;
            a.rest.push_back(argv[i]);
        }
    }
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleaving)
        a.rest.push_back(interleave);
    if (env.content.empty() || env.work.empty() || env.images.empty()) {
        throw std::invalid_argument(
            "usage: xpromo_bench --content=N:DIR... --images=DIR --work=DIR [--reps=N] "
            "[--memory-runs=N] [--results=FILE] [benchmark flags]");
    }
    return a;
}

}  // namespace
}  // namespace xpromo::bench

int main(int argc, char** argv) {
    using namespace xpromo::bench;
    try {
        Args args = ParseArgs(argc, argv);
        BenchEnv& env = Env();
        fs::create_directories(env.work);
        for (const auto& [entries, folder] : env.content) {
            auto server = std::make_unique<xpromo::host::ContentServer>(folder);
            server->SetDelayAll(env.replyDelayMs);
            env.freshServers[entries] = std::move(server);
        }
        env.warmEntries = env.content.rbegin()->first;
        env.warmServer =
            std::make_unique<xpromo::host::ContentServer>(env.content.rbegin()->second);

        int benchArgc = static_cast<int>(args.rest.size());
        args.rest.push_back(nullptr);
        benchmark::Initialize(&benchArgc, args.rest.data());
        RegisterPassBenchmarks();
        RegisterDecodeBenchmarks();
        RegisterStatsBenchmarks();
        MedianCollector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        benchmark::Shutdown();

        const Memory memory = MeasureMemory(args.memoryRuns);
        const Report report = BuildReport(collector, memory);
        std::cout << "\nFigures (medians of " << env.repetitions << " repetitions)\n\n"
                  << Table(report);
        for (const std::string& note : report.notes)
            std::cout << note << "\n";
        if (!args.results.empty()) {
            WriteResults(args.results, report);
            std::cout << "\nwritten to " << args.results.string() << "\n";
        }
        std::cout << (report.allMet ? "all targets met\n" : "some targets missed\n");
        return report.allMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "xpromo_bench: " << e.what() << "\n";
        return 1;
    }
}
