// play and the console at their floor: the cost of one frame of every sample scene against an
// empty scene's, how fast virtual time runs, the console's headless frame early and late in a
// growing log, the frames before a screenshot, and play's memory over a long quiet run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/common/samples.h"
#include "app/console/console.h"
#include "app/play/play.h"
#include "bench/bench_env.h"
#include "bench/command.h"
#include "xpromo/host/core/pump.h"
#include "xpromo/host/engine/engine.h"

namespace xpromo::bench {

namespace fs = std::filesystem;

namespace {

constexpr int kFps = 60;

std::vector<fs::path> SampleScenes() {
    std::vector<fs::path> scenes;
    for (const auto& entry : fs::directory_iterator(app::SamplesFolder() / "scenes")) {
        if (entry.path().extension() == ".json")
            scenes.push_back(entry.path());
    }
    std::sort(scenes.begin(), scenes.end());
    return scenes;
}

fs::path EmptyScene() {
    const fs::path file = Env().work / "empty.json";
    std::ofstream(file) << R"({"name": "empty", "objects": []})";
    return file;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of the process, all its threads: on a shared machine the wall clock would count
// other programs.
// Takes the process's CPU time at the first step at or after each mark (engine seconds): the
// frames between two marks of one run, without the run's set-up and report.
class FrameMarks final : public host::Pump {
public:
    explicit FrameMarks(std::vector<double> marks)
        : marks_(std::move(marks)), cpu_(marks_.size(), -1) {}
    void Poll(double now) override {
        while (next_ < marks_.size() && now >= marks_[next_])
            cpu_[next_++] = ProcessCpuSeconds();
    }
    std::optional<double> NextDue() const override { return std::nullopt; }
    bool Busy() const override { return false; }
    // CPU seconds a frame between marks i and i + 1.
    double FrameSeconds(std::size_t i) const {
        if (cpu_.at(i) < 0 || cpu_.at(i + 1) < 0)
            throw std::runtime_error("the run ended before its marks");
        return (cpu_[i + 1] - cpu_[i]) / ((marks_[i + 1] - marks_[i]) * kFps);
    }

private:
    std::vector<double> marks_;
    std::vector<double> cpu_;
    std::size_t next_ = 0;
};

// Runs `scene` to one second past the last mark; returns the wall seconds of the run.
double RunWithMarks(const fs::path& scene, FrameMarks& marks, double until, bool console) {
    app::PlayOptions options;
    options.scenes = {scene};
    options.until = until;
    options.fps = kFps;
    options.seed = 1;
    std::optional<app::HeadlessConsole> gui;
    if (console)
        gui.emplace(app::ConsoleOptions{});
    std::function<void(host::Engine&)> installGui = gui ? gui->PrepareEngine() : nullptr;
    options.prepareEngine = [&](host::Engine& engine) {
        if (installGui)
            installGui(engine);
        engine.AddPump(marks);
    };
    const auto start = std::chrono::steady_clock::now();
    const app::PlayResult result = app::RunPlay(options);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitStatus != 0)
        throw std::runtime_error(scene.filename().string() + ": " + result.failure);
    return wall;
}

// Long enough that a frame of a fraction of a microsecond is timed over a good part of a second.
constexpr double kPlayFrom = 10, kPlaySpan = 30000;

void PlayFrame(benchmark::State& state, const fs::path& scene) {
    for (auto _ : state) {
        try {
            FrameMarks marks({kPlayFrom, kPlayFrom + kPlaySpan});
            const double until = kPlayFrom + kPlaySpan + 1;
            const double wall = RunWithMarks(scene, marks, until, false);
            state.SetIterationTime(marks.FrameSeconds(0));
            state.counters["virtual_per_wall"] = until / wall;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void PlayEmptyFrame(benchmark::State& state) {
    PlayFrame(state, EmptyScene());
}

// The console's headless frame with 60 and with 1200 virtual seconds of the utilities scene's
// log behind it, each over the next 300 seconds of one run.
void ConsoleFrames(benchmark::State& state) {
    const fs::path scene = app::SamplesFolder() / "scenes" / "utilities.json";
    for (auto _ : state) {
        try {
            FrameMarks marks({60, 360, 1200, 1500});
            RunWithMarks(scene, marks, 1501, true);
            const double early = marks.FrameSeconds(0), late = marks.FrameSeconds(2);
            state.SetIterationTime(late);
            state.counters["early_s"] = early;
            state.counters["late_s"] = late;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// `xpromo console --headless --screenshot` per frame: the CPU time of the runs to frame 60 and
// to frame 12000, as the command (enough frames that a busy machine's noise stays small). Only
// the written frame is drawn, so a frame costs what a headless one does.
void ConsoleScreenshot(benchmark::State& state, bool screenshot) {
    if (CommandPath().empty()) {
        state.SkipWithError("built without the command");
        return;
    }
    const fs::path picture = Env().work / "console.png";
    auto run = [&](int frames) {
        std::vector<std::string> args = {CommandPath(), "console", "--headless", "--frames",
                                         std::to_string(frames)};
        if (screenshot) {
            args.push_back("--screenshot");
            args.push_back(picture.string());
        }
        auto r = RunCommand(args);
        if (!r)
            throw std::runtime_error("'xpromo console --headless' did not exit 0");
        return r->cpuSeconds;
    };
    constexpr int kLate = 12000;
    for (auto _ : state) {
        try {
            const double early = run(60);
            const double late = run(kLate);
            state.SetIterationTime(std::max(late - early, 0.0) / (kLate - 60));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// Peak memory of `xpromo play --quiet` on the utilities scene to `until` virtual seconds.
void PlayMemory(benchmark::State& state, double until) {
    if (CommandPath().empty()) {
        state.SkipWithError("built without the command");
        return;
    }
    const fs::path scene = app::SamplesFolder() / "scenes" / "utilities.json";
    for (auto _ : state) {
        auto r = RunCommand({CommandPath(), "play", "--quiet", "--seed", "1", "--until",
                             std::to_string(static_cast<long>(until)), scene.string()});
        if (!r) {
            state.SkipWithError("'xpromo play --quiet' did not exit 0");
            break;
        }
        state.SetIterationTime(r->seconds);
        state.counters["peak_kib"] = static_cast<double>(r->peakKiB);
    }
}

void Register(const std::string& name, auto fn, auto... args) {
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(Env().repetitions)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

std::vector<std::string> PlaySceneNames() {
    std::vector<std::string> names;
    for (const fs::path& scene : SampleScenes())
        names.push_back(scene.stem().string());
    return names;
}

void RegisterPlayBenchmarks() {
    Register("play_frame/empty", PlayEmptyFrame);
    for (const fs::path& scene : SampleScenes())
        Register("play_frame/" + scene.stem().string(), PlayFrame, scene);
    Register("console_frame", ConsoleFrames);
    Register("console_screenshot/with", ConsoleScreenshot, true);
    Register("console_screenshot/without", ConsoleScreenshot, false);
    Register("play_memory/3000", PlayMemory, 3000.0);
    Register("play_memory/30000", PlayMemory, 30000.0);
}

}  // namespace xpromo::bench
