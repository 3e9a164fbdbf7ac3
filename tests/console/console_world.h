#pragma once
// A test world for the console: the engine on virtual time with the simulated marketing SDK and
// Android installed, the console's three scenes as scenes 0 (first screen), 1 (coupon screen)
// and 2 (test screen), an empty scene 3, and the Dear ImGui GUI with scripted presses.
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_world.h"
#include "xpromo/host/gui/imgui_gui.h"
#include "xpromo/host/sim/android.h"
#include "xpromo/host/sim/sim_marketing.h"

namespace xpromo::consoletest {

inline constexpr int kStartScene = 0;
inline constexpr int kCouponScene = 1;
inline constexpr int kTestScene = 2;
inline constexpr int kEmptyScene = 3;

// A journal record as the tests compare it: the call and its arguments as JSON text.
struct Call {
    std::string call;
    std::string args = "[]";
    bool operator==(const Call&) const = default;
};
void PrintTo(const Call& call, std::ostream* os);
// A call with its arguments, as the console writes them to the journal.
Call C(std::string call, const nlohmann::ordered_json& args = nlohmann::ordered_json::array());

class ConsoleWorld {
public:
    explicit ConsoleWorld(
        host::SimulatedAndroid::Platform platform = host::SimulatedAndroid::Platform::Desktop);
    ~ConsoleWorld();

    host::Engine& Engine() { return world_.Engine(); }
    host::SimMarketingSdk& Marketing() { return *marketing_; }
    host::SimulatedAndroid& Android() { return *android_; }
    host::ImGuiGui& Gui() { return *gui_; }

    // Loads a scene and runs one frame, so that its screen has woken and started.
    void Show(int scene);
    void Frame() { world_.RunFor(1.0 / 60.0); }
    // Presses the button with this label in the next GUI pass, and runs that pass.
    void Press(const std::string& label);
    // Hands a callback to the SDK thread and waits until its handler has returned.
    bool Deliver(platform::MarketingCallbackKind kind,
                 nlohmann::json args = nlohmann::json::array());

    // From here on, Lines() and Calls() report only what comes after.
    void Mark();
    std::vector<std::string> Lines();
    std::vector<std::string> Lines(platform::LogLevel level);
    std::vector<Call> Calls(const std::string& sdk = "marketing");
    // The threads that logged each line after the mark, in order.
    std::vector<std::string> LineThreads();

private:
    support::TestWorld world_;
    host::ImGuiGui* gui_ = nullptr;  // owned by the engine
    std::optional<host::SimMarketingSdk> marketing_;
    std::optional<host::SimulatedAndroid> android_;
    std::size_t logMark_ = 0;
    std::size_t journalMark_ = 0;
};

}  // namespace xpromo::consoletest
