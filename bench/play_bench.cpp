// play and the console at their floor: the cost of one frame of every sample scene against an
// empty scene's, how fast virtual time runs, the console's headless frame early and late in a
// growing log, the frames before a screenshot, and play's memory over a long quiet run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/console/console.h"
#include "app/play/play.h"
#include "app/samples.h"
#include "bench/bench_env.h"
#include "bench/command.h"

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

// Wall seconds of one play run of `scene` to `until` virtual seconds, set-up included.
double PlaySeconds(const fs::path& scene, double until, bool console) {
    app::PlayOptions options;
    options.scenes = {scene};
    options.until = until;
    options.fps = kFps;
    options.seed = 1;
    std::optional<app::HeadlessConsole> gui;
    if (console) {
        gui.emplace(app::ConsoleOptions{});
        options.prepareEngine = gui->PrepareEngine();
    }
    const auto start = std::chrono::steady_clock::now();
    const app::PlayResult result = app::RunPlay(options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitStatus != 0)
        throw std::runtime_error(scene.filename().string() + ": " + result.failure);
    return seconds;
}

// One frame's cost, set-up left out: the difference of a run to `from` and one to `from` plus
// `span` virtual seconds, per frame between them.
double FrameSeconds(const fs::path& scene, double from, double span, bool console, double* wall) {
    const double shortRun = PlaySeconds(scene, from, console);
    const double longRun = PlaySeconds(scene, from + span, console);
    if (wall)
        *wall = longRun;
    return std::max(longRun - shortRun, 0.0) / (span * kFps);
}

constexpr double kPlaySpan = 600;

void PlayFrame(benchmark::State& state, const fs::path& scene) {
    for (auto _ : state) {
        try {
            double wall = 0;
            state.SetIterationTime(FrameSeconds(scene, 10, kPlaySpan, false, &wall));
            state.counters["virtual_per_wall"] = (10 + kPlaySpan) / wall;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void PlayEmptyFrame(benchmark::State& state) {
    PlayFrame(state, EmptyScene());
}

// The console's headless frame with `logged` virtual seconds of the utilities scene's log
// behind it, over the next 60 seconds.
void ConsoleFrame(benchmark::State& state, double logged) {
    const fs::path scene = app::SamplesFolder() / "scenes" / "utilities.json";
    for (auto _ : state) {
        try {
            state.SetIterationTime(FrameSeconds(scene, logged, 60, true, nullptr));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// `xpromo console --headless --screenshot` per frame: the runs to frame 60 and to frame 3600,
// as the command. Only the written frame is drawn, so a frame costs what a headless one does.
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
        return r->seconds;
    };
    for (auto _ : state) {
        try {
            const double early = run(60);
            const double late = run(3600);
            state.SetIterationTime(std::max(late - early, 0.0) / (3600 - 60));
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
    Register("console_frame/60", ConsoleFrame, 60.0);
    Register("console_frame/1200", ConsoleFrame, 1200.0);
    Register("console_screenshot/with", ConsoleScreenshot, true);
    Register("console_screenshot/without", ConsoleScreenshot, false);
    Register("play_memory/3000", PlayMemory, 3000.0);
    Register("play_memory/30000", PlayMemory, 30000.0);
}

}  // namespace xpromo::bench
