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
#include "bench/figures.h"

namespace xpromo::bench {
namespace {

namespace fs = std::filesystem;

// Turns the command line into a BenchEnv, starts a content server per catalogue size, runs the
// registered benchmarks and then measures memory in separate processes. ParseArgs fills the shared
// Env and hands back the arguments meant for the benchmark library. A MedianCollector gathers the
// medians, and BuildReport joins them with the Memory from MeasureMemory into the printed table
// and the exit status. The order in main matters: Env has to be complete before the benchmarks are
// registered.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    // An even count averages the middle two: 1, 2, 4, 9 gives mid 2 and (2 + 4) / 2 = 3.
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// A value stays unset when it could not be measured, which keeps it apart from a measured 0.
Memory MeasureMemory(int runs) {
    Memory m;
    const std::string command = CommandPath();
    if (command.empty())
        return m;
    // Memory is measured on the catalogue given as --content=100:DIR; without that one both values
    // stay unset.
    auto it = Env().freshServers.find(100);
    if (it == Env().freshServers.end())
        return m;
    std::vector<double> pass, floor;
    for (int i = 0; i < runs; ++i) {
        const fs::path data = Env().work / "memory-data";
        const fs::path out = Env().work / "memory-out";
        // A failed run adds nothing, so the median covers only the runs that worked.
        if (auto run = RunCommand({command, "board", "--fresh", "--server", it->second->BaseUrl(),
                                   "--data", data.string(), "--out", out.string()})) {
            // From KiB to MiB: 51200 becomes 50.
            pass.push_back(run->peakKiB / 1024.0);
        }
        // The help run serves as the floor: the peak of a start that makes no pass.
        if (auto run = RunCommand({command, "--help"}))
            floor.push_back(run->peakKiB / 1024.0);
    }
    if (!pass.empty())
        m.passMiB = Median(pass);
    if (!floor.empty())
        m.floorMiB = Median(floor);
    return m;
}

// The pointers in rest borrow from argv and a static buffer, so they stay valid after ParseArgs
// returns.
struct Args {
    fs::path results;
    int memoryRuns = 3;
    std::vector<char*> rest;
};

// Numbers go through std::stoi, which throws on text that is not a number; main turns that into
// status 2.
Args ParseArgs(int argc, char** argv) {
    Args a;
    BenchEnv& env = Env();
    // The library expects the program name in first place, as in argv.
    a.rest.push_back(argv[0]);
    bool interleaving = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The equals sign is part of the match: "--reps=7" gives "7", while "--repsx=7" gives
        // nothing. "--reps=" gives an empty string, which still counts as present.
        auto value = [&](const char* flag) -> std::optional<std::string> {
            const std::string prefix = std::string(flag) + "=";
            if (arg.rfind(prefix, 0) == 0)
                return arg.substr(prefix.size());
            return std::nullopt;
        };
        if (auto v = value("--content")) {
            // Only the first colon splits, so the folder may contain more: "100:/data/a:b" is size
            // 100 and "/data/a:b". A size given twice keeps the later folder.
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
            // An explicit choice on the command line, on or off, keeps the default below from
            // being added.
            if (arg.rfind("--benchmark_enable_random_interleaving", 0) == 0)
                interleaving = true;
            a.rest.push_back(argv[i]);
        }
    }
    // Static because its address leaves the function, and an array because the library takes
    // writable char pointers.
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
        // The map is sorted by size, so its last entry is the largest catalogue: 100 when given 30
        // and 100. ParseArgs has made sure there is one.
        env.warmEntries = env.content.rbegin()->first;
        env.warmServer =
            std::make_unique<xpromo::host::ContentServer>(env.content.rbegin()->second);

        // Counted before the closing null pointer is added, as argc does not include it.
        int benchArgc = static_cast<int>(args.rest.size());
        args.rest.push_back(nullptr);
        benchmark::Initialize(&benchArgc, args.rest.data());
        RegisterPassBenchmarks();
        RegisterDecodeBenchmarks();
        RegisterPreviewBenchmarks();
        RegisterPlayBenchmarks();
        RegisterStatsBenchmarks();
        MedianCollector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        benchmark::Shutdown();

        // Comes after the benchmarks, so these command runs do not compete with timed work.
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
        // Checked before the targets: a run with a gap ends with 2 even if a target was missed as
        // well.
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
