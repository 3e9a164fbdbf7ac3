// `xpromo console`: the window, its loop and the headless GUI with screenshots.
#include "app/console/console.h"
#include "app/common/samples.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/components.h"
#include "app/console/console_pane.h"
#include "app/play/play_report.h"
#include "app/play/play_script.h"
#include "app/play/play_session.h"
#include "app/play/sdks/play_sdk.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/gui/imgui_gui.h"
#include "xpromo/host/gui/imgui_sdl.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

constexpr int kMinWindowHeight = 600;
constexpr double kFrameSeconds = 1.0 / 60.0;

host::ImGuiGuiOptions GuiOptions(const ConsoleOptions& o) {
    host::ImGuiGuiOptions g;
    g.screenWidth = o.screenWidth;
    g.screenHeight = o.screenHeight;
    g.zoom = o.zoom;
    g.displayWidth =
        static_cast<int>(static_cast<float>(o.screenWidth) * o.zoom) + kConsolePaneWidth;
    g.displayHeight =
        std::max(static_cast<int>(static_cast<float>(o.screenHeight) * o.zoom), kMinWindowHeight);
    g.frameSeconds = kFrameSeconds;
    return g;
}

float PaneLeft(const ConsoleOptions& o) {
    return static_cast<float>(o.screenWidth) * o.zoom;
}

// Counts drawn frames and writes the target's pixels at the asked one.
class FrameCounter {
public:
    explicit FrameCounter(const ConsoleOptions& o) : path_(o.screenshot), frames_(o.frames) {}
    // After a frame was drawn; true when the run should stop now.
    bool Drawn(const host::ImGuiSdlRenderer& renderer) {
        ++drawn_;
        if (frames_ <= 0 || drawn_ < frames_)
            return false;
        if (!path_.empty() && !written_) {
            host::WriteFileAtomic(path_,
                                  host::EncodePng(renderer.ReadPixels(), host::PngEncoding::Fast));
            written_ = true;
        }
        return true;
    }
    bool Written() const { return written_; }
    // True when the next frame is the one to write: off screen, the frames before it need no
    // pixels, since each frame is drawn from scratch.
    bool CapturesNext() const { return !path_.empty() && !written_ && drawn_ + 1 >= frames_; }
    void Skipped() { ++drawn_; }

private:
    fs::path path_;
    int frames_;
    int drawn_ = 0;
    bool written_ = false;
};

}  // namespace

std::vector<fs::path> DefaultConsoleScenes() {
    const fs::path scenes = SamplesFolder() / "scenes";
    return {scenes / "console_start.json", scenes / "console_coupon.json",
            scenes / "console_test.json"};
}

int RunConsoleWindow(const ConsoleOptions& options, std::ostream& out) {
    RegisterComponents(platform::Registry::Global());
    const auto scenes = options.scenes.empty() ? DefaultConsoleScenes() : options.scenes;
    const ScenesInUse inUse = ReadScenesInUse(scenes);
    host::EngineOptions eo;
    eo.clock = host::ClockKind::Real;
    eo.frameSeconds = kFrameSeconds;
    eo.dataFolder = options.dataFolder;
    eo.persistentSettings = !options.dataFolder.empty();
    eo.screenWidth = options.screenWidth;
    eo.screenHeight = options.screenHeight;
    eo.seed = std::nullopt;
    eo.runAfterFirstSceneLoad = inUse.RunsAfterFirstSceneLoad();
    auto engine = std::make_unique<host::Engine>(eo);
    for (const auto& scene : scenes)
        engine->AddSceneFile(scene);
    // The same simulations as play's, so that a script's SDK commands work here too.
    auto sdks = MakePlaySdks(PlayEnvironment{*engine, options.android});
    // A bad script is reported before the window opens.
    Timeline notes;  // the script's watched fields and expectations; the pane shows the log
    std::optional<ScriptSession> session;
    if (options.script) {
        session.emplace(*engine, sdks, notes, inUse.sprites);
        session->Prepare(ReadScript(*options.script));
    }

    const host::ImGuiGuiOptions guiOptions = GuiOptions(options);
    auto gui = std::make_unique<host::ImGuiGui>(guiOptions);
    ImGuiContext& context = *gui->Context();
    auto window = std::make_unique<host::SdlWindow>("xpromo console", guiOptions.displayWidth,
                                                    guiOptions.displayHeight, context);
    auto renderer = std::make_unique<host::ImGuiSdlRenderer>(window->Renderer(), context);
    ConsolePane pane(*engine, PaneLeft(options));
    FrameCounter counter(options);
    bool stop = false;
    host::ImGuiGui::Hooks hooks;
    hooks.platformFrame = [&] { window->NewFrame(); };
    hooks.drawMore = [&] { pane.Draw(); };
    hooks.render = [&](ImDrawData& data) {
        renderer->Draw(data);
        stop = counter.Drawn(*renderer) || stop;
    };
    gui->SetHooks(std::move(hooks));
    engine->SetGui(std::move(gui));
    host::PrintLog print;
    engine->AddLogSink(print);

    engine->LoadScene(0);
    // A line at time T runs T seconds after the window opened, between frames.
    const double opened = engine->Now();
    if (session) {
        session->OnDecided([&pane](const ExpectResult& r) { pane.AddExpectation(r.Describe()); });
        engine->SetObserver([&session] { session->Observe(); });
    }
    auto runDueLines = [&] {
        while (session) {
            const auto next = session->NextTime();
            if (!next || engine->Now() - opened < *next)
                break;
            session->RunNext();
        }
    };
    while (!stop && window->PumpEvents()) {
        runDueLines();
        engine->RunFor(kFrameSeconds);
    }
    engine->SetObserver(nullptr);
    int status = 0;
    if (session) {
        session->Finish();
        const Expectations& results = session->Results();
        for (const ExpectResult& r : results.Results())
            out << r.Describe() << "\n";
        out.flush();
        if (results.Failed() > 0)
            status = 1;
        session.reset();
    }

    // The window goes while the GUI's context (the engine's) still exists; the SDKs, whose
    // threads may still deliver, outlive the engine, as in a play run.
    engine->RemoveLogSink(print);
    renderer.reset();
    window.reset();
    engine.reset();
    sdks.clear();
    if (!options.screenshot.empty() && !counter.Written())
        throw std::runtime_error("the window closed before the screenshot was taken");
    return status;
}

struct HeadlessConsole::State {
    explicit State(const ConsoleOptions& o) : options(o), counter(o) {}
    ConsoleOptions options;
    FrameCounter counter;
    std::unique_ptr<ConsolePane> pane;
    std::unique_ptr<host::SdlCanvas> canvas;
    std::unique_ptr<host::ImGuiSdlRenderer> renderer;
};

HeadlessConsole::HeadlessConsole(const ConsoleOptions& options)
    : state_(std::make_shared<State>(options)) {}

HeadlessConsole::~HeadlessConsole() = default;

bool HeadlessConsole::ScreenshotWritten() const {
    return state_->counter.Written();
}

std::function<void(host::Engine&)> HeadlessConsole::PrepareEngine() {
    return [state = state_](host::Engine& engine) {
        const host::ImGuiGuiOptions guiOptions = GuiOptions(state->options);
        auto gui = std::make_unique<host::ImGuiGui>(guiOptions);
        state->pane = std::make_unique<ConsolePane>(engine, PaneLeft(state->options));
        host::ImGuiGui::Hooks hooks;
        hooks.drawMore = [pane = state->pane.get()] { pane->Draw(); };
        if (!state->options.screenshot.empty()) {
            state->canvas = std::make_unique<host::SdlCanvas>(guiOptions.displayWidth,
                                                              guiOptions.displayHeight);
            state->renderer = std::make_unique<host::ImGuiSdlRenderer>(state->canvas->Renderer(),
                                                                       *gui->Context());
            hooks.render = [s = state.get()](ImDrawData& data) {
                if (s->counter.Written())
                    return;
                if (!s->counter.CapturesNext()) {
                    s->counter.Skipped();
                    return;
                }
                s->renderer->Draw(data);
                s->counter.Drawn(*s->renderer);
            };
        }
        gui->SetHooks(std::move(hooks));
        engine.SetGui(std::move(gui));
    };
}

}  // namespace xpromo::app
