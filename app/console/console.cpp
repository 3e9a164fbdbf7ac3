// `xpromo console`: the window, its loop and the headless GUI with screenshots.
#include "app/console/console.h"
#include "app/common/samples.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/components.h"
#include "app/console/console_pane.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/gui/imgui_gui.h"
#include "xpromo/host/gui/imgui_sdl.h"
#include "xpromo/host/sim/android.h"
#include "xpromo/host/sim/sim_marketing.h"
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
            host::WriteFileAtomic(path_, host::EncodePng(renderer.ReadPixels()));
            written_ = true;
        }
        return true;
    }
    bool Written() const { return written_; }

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

void RunConsoleWindow(const ConsoleOptions& options) {
    RegisterComponents(platform::Registry::Global());
    host::EngineOptions eo;
    eo.clock = host::ClockKind::Real;
    eo.frameSeconds = kFrameSeconds;
    eo.dataFolder = options.dataFolder;
    eo.persistentSettings = !options.dataFolder.empty();
    eo.screenWidth = options.screenWidth;
    eo.screenHeight = options.screenHeight;
    eo.seed = std::nullopt;
    auto engine = std::make_unique<host::Engine>(eo);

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

    std::optional<host::SimMarketingSdk> marketing(std::in_place, engine->Journal(), engine->Log());
    std::optional<host::SimulatedAndroid> android(std::in_place, engine->Journal(),
                                                  options.android
                                                      ? host::SimulatedAndroid::Platform::Android
                                                      : host::SimulatedAndroid::Platform::Desktop,
                                                  &engine->Log());
    engine->Sdks().Install<platform::MarketingSdk>(&*marketing);
    engine->Sdks().Install<platform::AndroidBridge>(&*android);
    host::PrintLog print;
    engine->AddLogSink(print);

    const auto scenes = options.scenes.empty() ? DefaultConsoleScenes() : options.scenes;
    for (const auto& scene : scenes)
        engine->AddSceneFile(scene);
    engine->LoadScene(0);
    while (!stop && window->PumpEvents())
        engine->RunFor(kFrameSeconds);

    // The SDKs' threads stop first, then the window, while the GUI's context still exists.
    engine->Sdks().Install<platform::MarketingSdk>(nullptr);
    engine->Sdks().Install<platform::AndroidBridge>(nullptr);
    marketing.reset();
    android.reset();
    engine->RemoveLogSink(print);
    renderer.reset();
    window.reset();
    engine.reset();
    if (!options.screenshot.empty() && !counter.Written())
        throw std::runtime_error("the window closed before the screenshot was taken");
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
                s->renderer->Draw(data);
                s->counter.Drawn(*s->renderer);
            };
        }
        gui->SetHooks(std::move(hooks));
        engine.SetGui(std::move(gui));
    };
}

}  // namespace xpromo::app
