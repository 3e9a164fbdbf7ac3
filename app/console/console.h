#pragma once
// `xpromo console`: the SDK test console's scenes with the Dear ImGui GUI, in an SDL2 window
// beside a pane with the log, the SDK journal and a callback menu, or headless through the play
// runner; either way it can write the window's pixels to a PNG after a number of frames or when
// the run ends. The screen's area is as large as the buttons of the screen being shown.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace xpromo::host {
class Engine;
}

namespace xpromo::app {

struct ConsoleOptions {
    std::vector<std::filesystem::path> scenes;  // empty: the three console scenes
    int screenWidth = 1080;                     // GUI pixels
    int screenHeight = 1920;
    float zoom = 1.0f;  // window pixels per GUI pixel
    bool android = false;
    std::filesystem::path dataFolder;  // windowed runs; empty: a temporary folder
    std::filesystem::path screenshot;  // empty: none
    // Stop after this many frames, taking the screenshot then; 0: run until the window closes
    // or is quit, or the headless script's run ends, and take it at that end.
    int frames = 0;
    // A play script for the window, on the real clock; nullopt: none.
    std::optional<std::string> script;
};

// samples/scenes/console_start.json, console_coupon.json and console_test.json.
std::vector<std::filesystem::path> DefaultConsoleScenes();

// Opens the window and runs the console on the real clock until it is closed or quit, or until
// `frames` frames have been drawn (writing the screenshot, if asked, first; without `frames`
// it is taken of the last frame when the run ends). A script's line at time T runs T seconds
// after the window opened; its expectations are shown in the pane and printed on `out` at the
// end. Returns 1 when one failed, else 0. Throws ScriptError for a bad script (before the
// window opens), std::runtime_error when no window can be opened (no display among the
// reasons) or the screenshot cannot be written.
int RunConsoleWindow(const ConsoleOptions& options, std::ostream& out);

// What a headless run keeps alive beside the play runner's engine: the GUI's pane and, for a
// screenshot, the off-screen canvas.
class HeadlessConsole {
public:
    explicit HeadlessConsole(const ConsoleOptions& options);
    ~HeadlessConsole();
    // Installs the Dear ImGui GUI in the play runner's engine.
    std::function<void(host::Engine&)> PrepareEngine();
    // At the end of the play runner's run: the screenshot when no frame number was given.
    std::function<void(host::Engine&)> RunEnded();
    // True once the screenshot was written (false when none was asked for or it failed).
    bool ScreenshotWritten() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace xpromo::app
