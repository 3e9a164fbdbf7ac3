// A test world for the console: engine, simulated SDKs, the console's scenes, the GUI.
#include "tests/console/console_world.h"

#include <filesystem>

#include "xpromo/console/disable_system_ui.h"
#include "xpromo/console/register.h"
#include "xpromo/marketing/register.h"

namespace xpromo::consoletest {

// Prints a call the way a reader would write it, for example did_give_reward_item ["cv","rk"].
void PrintTo(const Call& call, std::ostream* os) {
    *os << call.call << " " << call.args;
}

// Uses the same compact dump() as Calls(), so comparing text compares calls. Objects keep the
// order in which their keys were written, so expected keys must be in journal order.
Call C(std::string call, const nlohmann::ordered_json& args) {
    return {std::move(call), args.dump()};
}

ConsoleWorld::ConsoleWorld(host::SimulatedAndroid::Platform platform) {
    // The registry is global and every world registers again, so both functions must tolerate
    // repeated calls in one process.
    console::Register(platform::Registry::Global());
    marketing::Register(platform::Registry::Global());
    // The handles are static and could survive from an earlier test in the same process.
    console::DisableSystemUI::ForgetHandles();
    host::Engine& engine = world_.Engine();
    auto gui = std::make_unique<host::ImGuiGui>(host::ImGuiGuiOptions{});
    // Taken before the move, because the engine owns the GUI afterwards.
    gui_ = gui.get();
    engine.SetGui(std::move(gui));
    marketing_.emplace(engine.Journal(), engine.Log());
    android_.emplace(engine.Journal(), platform, &engine.Log());
    engine.Sdks().Install<platform::MarketingSdk>(&*marketing_);
    engine.Sdks().Install<platform::AndroidBridge>(&*android_);
    // Posted UI work is held back and run by RunPosted() in Show() and Mark(), which keeps its
    // place among the log lines predictable.
    android_->HoldUiThread();
    engine.AddPump(*android_);
    const std::filesystem::path scenes =
        std::filesystem::path(XPROMO_SOURCE_DIR) / "samples/scenes";
    // The order of these four additions decides the scene numbers and must match kStartScene to
    // kEmptyScene.
    engine.AddSceneFile(scenes / "console_start.json");
    engine.AddSceneFile(scenes / "console_coupon.json");
    engine.AddSceneFile(scenes / "console_test.json");
    engine.AddSceneJson(R"({"name": "empty", "objects": []})", "empty");
}

ConsoleWorld::~ConsoleWorld() {
    // The SDKs' threads stop before the engine they log to.
    world_.Engine().RemovePump(*android_);
    // The engine keeps plain pointers to both SDKs, so they are taken out before the objects are
    // destroyed.
    world_.Engine().Sdks().Install<platform::AndroidBridge>(nullptr);
    world_.Engine().Sdks().Install<platform::MarketingSdk>(nullptr);
    android_.reset();
    marketing_.reset();
    console::DisableSystemUI::ForgetHandles();
}

void ConsoleWorld::Show(int scene) {
    world_.Engine().LoadScene(scene);
    Frame();
    android_->RunPosted();
}

void ConsoleWorld::Press(const std::string& label) {
    gui_->Press(label);
    Frame();
}

bool ConsoleWorld::Deliver(platform::MarketingCallbackKind kind, nlohmann::json args) {
    return marketing_->DeliverAndWait(host::MakeMarketingCallback(kind, std::move(args)));
}

// Posted UI work runs first, so its lines and calls fall before the mark instead of leaking into
// the next check. With 5 records logged, reading resumes at index 5.
void ConsoleWorld::Mark() {
    android_->RunPosted();
    logMark_ = world_.Log().Records().size();
    journalMark_ = world_.Engine().Journal().Size();
}

std::vector<std::string> ConsoleWorld::Lines() {
    const auto records = world_.Log().Records();
    std::vector<std::string> out;
    for (std::size_t i = logMark_; i < records.size(); ++i)
        out.push_back(records[i].text);
    return out;
}

// Matches the level exactly; more severe lines are not included.
std::vector<std::string> ConsoleWorld::Lines(platform::LogLevel level) {
    const auto records = world_.Log().Records();
    std::vector<std::string> out;
    for (std::size_t i = logMark_; i < records.size(); ++i) {
        if (records[i].level == level)
            out.push_back(records[i].text);
    }
    return out;
}

// Covers the same range as Lines(), so entry i belongs to line i.
std::vector<std::string> ConsoleWorld::LineThreads() {
    const auto records = world_.Log().Records();
    std::vector<std::string> out;
    for (std::size_t i = logMark_; i < records.size(); ++i)
        out.push_back(records[i].thread);
    return out;
}

// The journal is shared by both SDKs, so the mark counts records of either and the filter is
// applied after it.
std::vector<Call> ConsoleWorld::Calls(const std::string& sdk) {
    const auto records = world_.Engine().Journal().Records();
    std::vector<Call> out;
    for (std::size_t i = journalMark_; i < records.size(); ++i) {
        if (records[i].sdk == sdk)
            out.push_back({records[i].call, records[i].args.dump()});
    }
    return out;
}

}  // namespace xpromo::consoletest
