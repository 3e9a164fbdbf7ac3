#pragma once
// The console's side pane, drawn with Dear ImGui beside the screen: the log and the SDK journal
// as they arrive, and menus that deliver any marketing callback with sample arguments, send app
// events and load a scene.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::app {

inline constexpr int kConsolePaneWidth = 520;

// Sample arguments for a callback kind: "sample" for texts, 7 for 32-bit integers, 5000000000
// for 64-bit ones (beyond 32 bits), true for flags.
nlohmann::json SampleCallbackArgs(platform::MarketingCallbackKind kind);

class ConsolePane {
public:
    // The pane stands at x = `left` (window pixels) and fills the window's height.
    ConsolePane(host::Engine& engine, float left) : engine_(engine), left_(left) {}
    // Inside an ImGui frame, on the main thread.
    void Draw();
    // A script's expectation result, shown above the journal; on the main thread.
    void AddExpectation(std::string line) { expectations_.push_back(std::move(line)); }

private:
    void Menus();
    // Hands the callback to the simulated marketing SDK; an error line when there is none.
    void Fire(platform::MarketingCallbackKind kind);

    // Formats the records that arrived since the last frame onto the kept lines.
    void TakeNewLines();

    host::Engine& engine_;
    float left_;
    // Every line formatted once as it arrives; a frame draws only the visible ones, so its cost
    // does not grow with the log.
    std::vector<std::string> logLines_;
    std::vector<std::string> journalLines_;
    std::size_t logShown_ = 0;  // lines seen last frame, to follow new ones
    std::size_t journalShown_ = 0;
    std::vector<std::string> expectations_;
    std::size_t expectationsShown_ = 0;
};

}  // namespace xpromo::app
