// `xpromo stats` over a million lines of a realistic access log, plain and gzip: the lines a
// second it reads on one core (the command is single-threaded), through the same function the
// command runs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/stats/stats.h"
#include "bench/bench_env.h"

namespace xpromo::bench {

namespace fs = std::filesystem;

namespace {

constexpr int kLogLines = 1'000'000;

// Reports of boards with reporting on (impressions, a few taps) among the version checks and
// downloads every pass makes, with a phone's user agent, as nginx writes them.
std::string LogText() {
    std::mt19937 random(7);
    std::string text;
    text.reserve(static_cast<std::size_t>(kLogLines) * 190);
    const std::string agent = "\"-\" \"Dalvik/2.1.0 (Linux; U; Android 14; Pixel 8 Build/AP2A)\"\n";
    for (int i = 0; i < kLogLines; ++i) {
        const std::string head = "198.51.100." + std::to_string(random() % 250) +
                                 " - - [24/Dec/2026:16:" + std::to_string(10 + i % 50) + ":" +
                                 std::to_string(10 + i % 47) + " +0000] \"GET ";
        std::string target;
        switch (random() % 10) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                target = "/moregames/r.gif?e=show&v=3&o=" +
                         std::string(random() % 4 == 0 ? "landscape" : "portrait") + "&k=0";
                for (int k = 0; k < 8; ++k)
                    target += ',';
                target += std::to_string(1 + random() % 99);
                break;
            }
            case 5:
                target =
                    "/moregames/r.gif?e=tap&v=3&o=portrait&k=" + std::to_string(random() % 100) +
                    "&s=" + std::to_string(random() % 9);
                break;
            default:
                target = "/moregames/ver.html";
        }
        text += head + target + " HTTP/1.1\" 200 43 " + agent;
    }
    return text;
}

const fs::path& LogFile(bool gzip) {
    static fs::path plain, packed;
    if (plain.empty()) {
        const std::string text = LogText();
        plain = Env().work / "stats-access.log";
        std::ofstream(plain, std::ios::binary) << text;
        packed = Env().work / "stats-access.log.gz";
        gzFile gz = gzopen(packed.c_str(), "wb6");
        if (!gz || gzwrite(gz, text.data(), static_cast<unsigned>(text.size())) <= 0)
            throw std::runtime_error("cannot write " + packed.string());
        gzclose(gz);
    }
    return gzip ? packed : plain;
}

void StatsOverLog(benchmark::State& state, bool gzip) {
    app::StatsOptions options;
    options.logs = {LogFile(gzip).string()};
    options.by = app::Breakdown::Slot;
    for (auto _ : state) {
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        if (app::RunStats(options, out, err) != 0)
            state.SkipWithError(err.str().c_str());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["lines"] = kLogLines;
}

}  // namespace

void RegisterStatsBenchmarks() {
    for (const bool gzip : {false, true}) {
        benchmark::RegisterBenchmark(gzip ? "stats/gzip" : "stats/plain", StatsOverLog, gzip)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(Env().repetitions)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace xpromo::bench
