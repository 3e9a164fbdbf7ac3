// Runs every benchmark side by side (repetitions interleaved at random), then prints the figures
// with their targets and writes them, with the machine and the date, into the results file.
//
// Exits 0 when every target is met, 1 when one is missed, 2 when a figure could not be measured
// or a benchmark failed.
//
//   xpromo_bench --content=30:DIR --content=100:DIR --images=DIR --work=DIR
//                [--reps=7] [--memory-runs=3] [--results=bench/RESULTS.md] [benchmark flags]
#include <benchmark/benchmark.h>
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
#include "bench/command.h"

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

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

struct Memory {
    std::optional<double> passMiB;
    std::optional<double> floorMiB;
};

Memory MeasureMemory(int runs) {
    Memory m;
    const std::string command = CommandPath();
    if (command.empty())
        return m;
    auto it = Env().freshServers.find(100);
    if (it == Env().freshServers.end())
        return m;
    std::vector<double> pass, floor;
    for (int i = 0; i < runs; ++i) {
        const fs::path data = Env().work / "memory-data";
        const fs::path out = Env().work / "memory-out";
        if (auto run = RunCommand({command, "board", "--fresh", "--server", it->second->BaseUrl(),
                                   "--data", data.string(), "--out", out.string()})) {
            pass.push_back(run->peakKiB / 1024.0);
        }
        if (auto run = RunCommand({command, "--help"}))
            floor.push_back(run->peakKiB / 1024.0);
    }
    if (!pass.empty())
        m.passMiB = Median(pass);
    if (!floor.empty())
        m.floorMiB = Median(floor);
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
    bool complete = true;  // every figure measured, no benchmark failed
};

Report BuildReport(const MedianCollector& c, const Memory& memory) {
    Report r;
    auto missing = [&](const std::string& what, const std::string& column) {
        r.rows.push_back({what, "not measured", "", "", "", "NO"});
        r.history.emplace_back(column, "-");
        r.allMet = false;
        r.complete = false;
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
    auto yardstick = c.Get("warm_yardstick");
    if (warm && yardstick) {
        const double ratio = warm->seconds / yardstick->seconds;
        const double requests = warm->counters["requests"];
        const bool ok = ratio <= 1.10;
        const bool oneRequest = requests == 1;
        r.allMet = r.allMet && ok && oneRequest;
        r.rows.push_back({warmWhat, Fixed(warm->seconds * 1e3, 2) + " ms",
                          "version GET on a kept connection, catalogue read and parsed, the nine "
                          "decoded cold into kept buffers: " +
                              Fixed(yardstick->seconds * 1e3, 2) + " ms",
                          Fixed(ratio, 3), "<= 1.10", Verdict(ok)});
        r.rows.push_back({"Requests per warm pass", Fixed(requests, 0),
                          Fixed(warm->counters["client_connections"], 0) + " connection(s)", "",
                          "1", Verdict(oneRequest)});
        r.history.emplace_back("warm ms", Fixed(warm->seconds * 1e3, 2));
        r.history.emplace_back("warm ratio", Fixed(ratio, 3));
    } else {
        missing(warmWhat, "warm ms");
        r.history.emplace_back("warm ratio", "-");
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

    // Previews: the whole warm command against the command's own start-up, and one panel.
    {
        const std::string what = "Warm `xpromo board` with both previews";
        auto board = c.Get("board_command");
        auto version = c.Get("version_command");
        if (board && version) {
            const double ratio = board->seconds / version->seconds;
            const bool ok = ratio <= 6.0;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what, Fixed(board->seconds * 1e3, 1) + " ms",
                              "`xpromo --version`: " + Fixed(version->seconds * 1e3, 1) + " ms",
                              Fixed(ratio, 2), "<= 6", Verdict(ok)});
            r.history.emplace_back("board/version", Fixed(ratio, 2));
        } else {
            missing(what, "board/version");
        }
    }
    {
        const std::string what = "Drawing and writing one 1080x1920 panel (nine slots)";
        auto panel = c.Get("panel_write");
        if (panel && panel->counters["direct_s"] > 0) {
            const double ours = panel->counters["ours_s"], direct = panel->counters["direct_s"];
            const double ratio = ours / direct;
            const bool ok = ratio <= 1.30;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what,
                              Fixed(ours * 1e3, 1) + " ms, " +
                                  Fixed(panel->counters["ours_bytes"] / 1024, 0) + " KiB",
                              "libspng encoding the same RGB pixels (up filter, level 1): " +
                                  Fixed(direct * 1e3, 1) + " ms",
                              Fixed(ratio, 3), "<= 1.30", Verdict(ok)});
            r.history.emplace_back("panel ratio", Fixed(ratio, 3));
        } else {
            missing(what, "panel ratio");
        }
    }

    // play: every sample scene's frame against an empty scene's.
    {
        auto empty = c.Get("play_frame/empty");
        double worst = 0;
        bool all = empty.has_value();
        for (const std::string& scene : PlaySceneNames()) {
            const std::string what = "play frame, " + scene + " scene";
            auto frame = c.Get("play_frame/" + scene);
            if (!frame || !empty || empty->seconds <= 0) {
                missing(what, "");
                all = false;
                continue;
            }
            const double ratio = frame->seconds / empty->seconds;
            worst = std::max(worst, ratio);
            const bool ok = ratio <= 2.0;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what,
                              Fixed(frame->seconds * 1e6, 3) + " us, " +
                                  Fixed(frame->counters["virtual_per_wall"], 0) +
                                  " virtual s a wall s",
                              "empty scene: " + Fixed(empty->seconds * 1e6, 3) + " us",
                              Fixed(ratio, 2), "<= 2", Verdict(ok)});
        }
        if (!empty)
            missing("play frame, empty scene", "");
        r.history.emplace_back("play worst", all ? Fixed(worst, 2) : "-");
        r.history.erase(std::remove_if(r.history.begin(), r.history.end(),
                                       [](const auto& h) { return h.first.empty(); }),
                        r.history.end());
    }
    {
        const std::string what = "play --quiet peak memory, utilities scene, 30000 virtual s";
        auto shortRun = c.Get("play_memory/3000");
        auto longRun = c.Get("play_memory/30000");
        if (shortRun && longRun && shortRun->counters["peak_kib"] > 0) {
            const double ratio = longRun->counters["peak_kib"] / shortRun->counters["peak_kib"];
            const bool ok = ratio <= 1.25;
            r.allMet = r.allMet && ok;
            r.rows.push_back(
                {what, Fixed(longRun->counters["peak_kib"] / 1024, 1) + " MiB",
                 "3000 virtual s: " + Fixed(shortRun->counters["peak_kib"] / 1024, 1) + " MiB",
                 Fixed(ratio, 2), "<= 1.25 (flat)", Verdict(ok)});
            r.history.emplace_back("play MiB", Fixed(longRun->counters["peak_kib"] / 1024, 1));
        } else {
            missing(what, "play MiB");
        }
    }

    // The console: a headless frame early and late in the log, and the frames of a screenshot.
    {
        const std::string what = "console --headless frame, after 1200 virtual s of log";
        auto frames = c.Get("console_frame");
        if (frames && frames->counters["early_s"] > 0) {
            const double early = frames->counters["early_s"], late = frames->counters["late_s"];
            const double ratio = late / early;
            const bool ok = ratio <= 1.5;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what, Fixed(late * 1e6, 1) + " us",
                              "after 60 s: " + Fixed(early * 1e6, 1) + " us", Fixed(ratio, 2),
                              "<= 1.5", Verdict(ok)});
            r.history.emplace_back("console us", Fixed(late * 1e6, 1));
        } else {
            missing(what, "console us");
        }
    }
    {
        const std::string what =
            "console --headless --screenshot, per frame before the written one";
        auto with = c.Get("console_screenshot/with");
        auto without = c.Get("console_screenshot/without");
        if (with && without && without->seconds > 0) {
            const double ratio = with->seconds / without->seconds;
            const bool ok = ratio <= 1.5;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what, Fixed(with->seconds * 1e6, 1) + " us",
                              "without --screenshot: " + Fixed(without->seconds * 1e6, 1) + " us",
                              Fixed(ratio, 2), "<= 1.5", Verdict(ok)});
            r.history.emplace_back("screenshot ratio", Fixed(ratio, 2));
        } else {
            missing(what, "screenshot ratio");
        }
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
    for (const std::string& f : c.Failures()) {
        r.notes.push_back("benchmark error: " + f);
        r.complete = false;
    }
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
    StartCommandRunner();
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
        RegisterPreviewBenchmarks();
        RegisterPlayBenchmarks();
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
        if (!report.complete) {
            std::cout << "some figures could not be measured\n";
            return 2;
        }
        std::cout << (report.allMet ? "all targets met\n" : "some targets missed\n");
        return report.allMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "xpromo_bench: " << e.what() << "\n";
        return 2;
    }
}
