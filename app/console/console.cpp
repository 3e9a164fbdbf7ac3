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
    g.fitToLayout = true;
    g.frameSeconds = kFrameSeconds;
    return g;
}

// The whole display: the screen's area, as large as its buttons, and the pane beside it.
std::pair<int, int> DisplaySize(const host::ImGuiGui& gui) {
    return {gui.AreaWidth() + kConsolePaneWidth, std::max(gui.AreaHeight(), kMinWindowHeight)};
}

std::vector<std::string> SceneTitles(const std::vector<fs::path>& scenes) {
    std::vector<std::string> out;
    for (const auto& scene : scenes)
        out.push_back(SceneTitle(scene));
    return out;
}

// A copy of the latest frame's draw lists, to draw again once the run has ended.
class KeptFrame {
public:
    void Keep(const ImDrawData& data) {
        lists_.clear();
        for (int i = 0; i < data.CmdListsCount; ++i)
            lists_.emplace_back(data.CmdLists[i]->CloneOutput());
        position_ = data.DisplayPos;
        size_ = data.DisplaySize;
        kept_ = true;
    }
    bool Kept() const { return kept_; }
    int Width() const { return static_cast<int>(size_.x); }
    int Height() const { return static_cast<int>(size_.y); }
    void DrawWith(host::ImGuiSdlRenderer& renderer) {
        std::vector<ImDrawList*> lists;
        for (const auto& l : lists_)
            lists.push_back(l.get());
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists.data();
        data.CmdListsCount = static_cast<int>(lists.size());
        data.DisplayPos = position_;
        data.DisplaySize = size_;
        data.FramebufferScale = ImVec2(1, 1);
        renderer.Draw(data);
    }

private:
    struct Free {
        void operator()(ImDrawList* list) const { IM_DELETE(list); }
    };
    std::vector<std::unique_ptr<ImDrawList, Free>> lists_;
    ImVec2 position_, size_;
    bool kept_ = false;
};

// Counts drawn frames and writes the target's pixels at the asked one, or, without one, keeps
// each frame for the picture at the end of the run.
class FrameCounter {
public:
    explicit FrameCounter(const ConsoleOptions& o) : path_(o.screenshot), frames_(o.frames) {}
    // After a frame was drawn; true when the run should stop now.
    bool Drawn(const host::ImGuiSdlRenderer& renderer) {
        ++drawn_;
        if (frames_ <= 0 || drawn_ < frames_)
            return false;
        Write(renderer);
        return true;
    }
    // Whether frames are kept for the end: a screenshot with no frame number.
    bool AtEnd() const { return !path_.empty() && frames_ <= 0; }
    KeptFrame& Last() { return last_; }
    // The end of the run: the kept frame drawn with `renderer` and written.
    void Ended(host::ImGuiSdlRenderer& renderer) {
        if (!AtEnd() || written_ || !last_.Kept())
            return;
        last_.DrawWith(renderer);
        Write(renderer);
    }
    bool Written() const { return written_; }
    int Frames() const { return frames_; }

private:
    void Write(const host::ImGuiSdlRenderer& renderer) {
        if (!path_.empty() && !written_) {
            host::WriteFileAtomic(path_, host::EncodePng(renderer.ReadPixels()));
            written_ = true;
        }
    }

    fs::path path_;
    int frames_;
    int drawn_ = 0;
    bool written_ = false;
    KeptFrame last_;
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

    auto gui = std::make_unique<host::ImGuiGui>(GuiOptions(options));
    host::ImGuiGui& guiRef = *gui;
    ImGuiContext& context = *gui->Context();
    const auto [width, height] = DisplaySize(guiRef);
    auto window = std::make_unique<host::SdlWindow>("xpromo console", width, height, context);
    auto renderer = std::make_unique<host::ImGuiSdlRenderer>(window->Renderer(), context);
    ConsolePane pane(*engine, static_cast<float>(guiRef.AreaWidth()), SceneTitles(scenes));
    FrameCounter counter(options);
    bool stop = false;
    host::ImGuiGui::Hooks hooks;
    hooks.platformFrame = [&] {
        // The window follows the screen's buttons: a new screen may be larger or smaller.
        const auto [w, h] = DisplaySize(guiRef);
        window->Resize(w, h);
        window->NewFrame();
    };
    hooks.drawMore = [&] {
        pane.SetLeft(static_cast<float>(guiRef.AreaWidth()));
        pane.Draw();
    };
    hooks.render = [&](ImDrawData& data) {
        renderer->Draw(data);
        if (counter.AtEnd())
            counter.Last().Keep(data);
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
    while (!stop && !pane.QuitAsked() && window->PumpEvents()) {
        runDueLines();
        engine->RunFor(kFrameSeconds);
    }
    engine->SetObserver(nullptr);
    counter.Ended(*renderer);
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
    if (!options.screenshot.empty() && !counter.Written()) {
        throw std::runtime_error(counter.AtEnd() ? "the window drew no frame, so no screenshot "
                                                   "was taken"
                                                 : "the window closed before the screenshot "
                                                   "was taken");
    }
    return status;
}

struct HeadlessConsole::State {
    explicit State(const ConsoleOptions& o) : options(o), counter(o) {}
    ConsoleOptions options;
    FrameCounter counter;
    host::ImGuiGui* gui = nullptr;  // owned by the engine
    std::unique_ptr<ConsolePane> pane;
    std::unique_ptr<host::SdlCanvas> canvas;
    std::unique_ptr<host::ImGuiSdlRenderer> renderer;
    int canvasWidth = 0, canvasHeight = 0;

    // An off-screen target of the display's size (the screen's area changes with its screen).
    host::ImGuiSdlRenderer& Target(int width, int height) {
        if (!canvas || width != canvasWidth || height != canvasHeight) {
            renderer.reset();
            canvas = std::make_unique<host::SdlCanvas>(width, height);
            renderer =
                std::make_unique<host::ImGuiSdlRenderer>(canvas->Renderer(), *gui->Context());
            canvasWidth = width;
            canvasHeight = height;
        }
        return *renderer;
    }
};

HeadlessConsole::HeadlessConsole(const ConsoleOptions& options)
    : state_(std::make_shared<State>(options)) {}

HeadlessConsole::~HeadlessConsole() = default;

bool HeadlessConsole::ScreenshotWritten() const {
    return state_->counter.Written();
}

std::function<void(host::Engine&)> HeadlessConsole::PrepareEngine() {
    return [state = state_](host::Engine& engine) {
        auto gui = std::make_unique<host::ImGuiGui>(GuiOptions(state->options));
        state->gui = gui.get();
        const auto scenes =
            state->options.scenes.empty() ? DefaultConsoleScenes() : state->options.scenes;
        state->pane = std::make_unique<ConsolePane>(engine, static_cast<float>(gui->AreaWidth()),
                                                    SceneTitles(scenes));
        host::ImGuiGui::Hooks hooks;
        hooks.platformFrame = [s = state.get()] {
            const auto [w, h] = DisplaySize(*s->gui);
            ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        };
        hooks.drawMore = [s = state.get()] {
            s->pane->SetLeft(static_cast<float>(s->gui->AreaWidth()));
            s->pane->Draw();
        };
        if (!state->options.screenshot.empty()) {
            hooks.render = [s = state.get()](ImDrawData& data) {
                if (s->counter.Written())
                    return;
                if (s->counter.AtEnd()) {
                    s->counter.Last().Keep(data);
                    return;
                }
                auto& renderer = s->Target(static_cast<int>(data.DisplaySize.x),
                                           static_cast<int>(data.DisplaySize.y));
                renderer.Draw(data);
                s->counter.Drawn(renderer);
            };
        }
        gui->SetHooks(std::move(hooks));
        engine.SetGui(std::move(gui));
    };
}

std::function<void(host::Engine&)> HeadlessConsole::RunEnded() {
    return [state = state_](host::Engine&) {
        FrameCounter& counter = state->counter;
        if (!counter.AtEnd() || !counter.Last().Kept())
            return;
        counter.Ended(state->Target(counter.Last().Width(), counter.Last().Height()));
    };
}

}  // namespace xpromo::app
