#pragma once
// The console's side pane, drawn with Dear ImGui beside the screen: the log and the SDK journal
// as they arrive (wrapped to the pane), and menus that deliver any marketing callback with sample
// arguments, send app events, load a scene by its screen's name, and quit.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::app {

inline constexpr int kConsolePaneWidth = 640;

// Sample arguments for a callback kind: "sample" for texts, 7 for 32-bit integers, 5000000000
// for 64-bit ones (beyond 32 bits), true for flags.
nlohmann::json SampleCallbackArgs(platform::MarketingCallbackKind kind);

// What the Scene menu calls a scene: its screen, the type of the first component of its first
// object ("StartScene"), else the file's name.
std::string SceneTitle(const std::filesystem::path& sceneFile);

class ConsolePane {
public:
    // The pane stands at x = `left` (window pixels) and fills the window's height; `scenes`
    // are the Scene menu's entries, by index.
    ConsolePane(host::Engine& engine, float left, std::vector<std::string> scenes)
        : engine_(engine), left_(left), scenes_(std::move(scenes)) {}
    // Inside an ImGui frame, on the main thread.
    void Draw();
    // Where the pane stands from the next Draw on (the screen's area changed).
    void SetLeft(float left) { left_ = left; }
    // The menu's Quit was chosen.
    bool QuitAsked() const { return quit_; }
    // A script's expectation result, shown above the journal; on the main thread.
    void AddExpectation(std::string line) { expectations_.push_back(std::move(line)); }

private:
    void Menus();
    // Hands the callback to the simulated marketing SDK; an error line when there is none.
    void Fire(platform::MarketingCallbackKind kind);

    host::Engine& engine_;
    float left_;
    std::vector<std::string> scenes_;
    bool quit_ = false;
    std::size_t logShown_ = 0;  // lines seen last frame, to follow new ones
    std::size_t journalShown_ = 0;
    std::vector<std::string> expectations_;
    std::size_t expectationsShown_ = 0;
};

}  // namespace xpromo::app
