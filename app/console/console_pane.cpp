// The console's side pane: log, journal and the menus that fire callbacks and app events.
#include "app/console/console_pane.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <fstream>

#include "xpromo/host/sim/marketing_callback.h"
#include "xpromo/host/sim/sim_marketing.h"

namespace xpromo::app {

namespace {

// Each frame, the pane redraws the log, the expectations and the journal from the records held by
// the engine and the pane, and turns menu clicks into engine calls. Draw opens the window and runs
// Menus first; a click under Callbacks goes through Fire, which delivers the same sample arguments
// the menu item showed. Between frames the pane keeps the line count of each list, which FollowEnd
// compares with the new one. Quit only raises a flag, which the pane's owner has to poll.
constexpr ImGuiWindowFlags kPaneFlags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings;

// Scrolls a list to its end when it grew and the user had not scrolled up.
void FollowEnd(std::size_t shown, std::size_t now) {
    // Call this inside the list's child window, after its lines: the scroll calls act on the
    // current window and the cursor must stand at the end. The maximum still excludes lines added
    // this frame, so a view at the old end counts as following. Four pixels of slack are allowed:
    // with a maximum of 200, a view at 196 follows and one at 190 stays.
    if (now != shown && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4)
        ImGui::SetScrollHereY(1.0f);
}

// One record a line, wrapped at the pane's edge: long lines stay readable without scrolling.
void WrappedLine(const std::string& line) {
    // Zero wraps at the window's content edge, whatever its width.
    ImGui::PushTextWrapPos(0.0f);
    // Unformatted, so a percent sign in a record prints as it is.
    ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
    ImGui::PopTextWrapPos();
}

}  // namespace

// Takes the first string `type` in file order, passing over objects without a component array. A
// file that can't be opened or parsed yields a discarded value rather than an exception, so it
// ends at the file's stem.
std::string SceneTitle(const std::filesystem::path& sceneFile) {
    std::ifstream in(sceneFile, std::ios::binary);
    const nlohmann::json scene = nlohmann::json::parse(in, nullptr, false);
    // Each `contains` must come before its `[]`: on a const json, indexing a missing key is
    // undefined.
    if (scene.is_object() && scene.contains("objects") && scene["objects"].is_array()) {
        for (const auto& object : scene["objects"]) {
            if (!object.is_object() || !object.contains("components") ||
                !object["components"].is_array())
                continue;
            for (const auto& c : object["components"]) {
                if (c.is_object() && c.contains("type") && c["type"].is_string())
                    return c["type"].get<std::string>();
            }
        }
    }
    return sceneFile.stem().string();
}

// One value per parameter, in parameter order: a text, a 32-bit integer and a flag give
// ["sample",7,true].
nlohmann::json SampleCallbackArgs(platform::MarketingCallbackKind kind) {
    nlohmann::json args = nlohmann::json::array();
    for (const auto& p : host::CallbackParams(kind)) {
        switch (p.type) {
            case host::CallbackParam::Text:
                args.push_back("sample");
                break;
            case host::CallbackParam::Int32:
                args.push_back(7);
                break;
            case host::CallbackParam::Int64:
                // Cut to 32 bits this would arrive as 705032704, so a lossy path shows.
                args.push_back(std::int64_t{5000000000});
                break;
            case host::CallbackParam::Bool:
                args.push_back(true);
                break;
        }
    }
    return args;
}

void ConsolePane::Fire(platform::MarketingCallbackKind kind) {
    // The cast is null both when no marketing SDK is found and when the one found is not the
    // simulated one.
    auto* sim = dynamic_cast<host::SimMarketingSdk*>(engine_.Sdks().Find<platform::MarketingSdk>());
    if (!sim) {
        engine_.Log().Error("console: no simulated marketing SDK to deliver a callback");
        return;
    }
    sim->Deliver(host::MakeMarketingCallback(kind, SampleCallbackArgs(kind)));
}

void ConsolePane::Menus() {
    // The End calls for the bar and for each menu are due only when their Begin returned true.
    if (!ImGui::BeginMenuBar())
        return;
    if (ImGui::BeginMenu("Callbacks")) {
        for (platform::MarketingCallbackKind kind : platform::AllCallbackKinds()) {
            const std::string item = fmt::format("{} {}", platform::CallbackKindName(kind),
                                                 SampleCallbackArgs(kind).dump());
            if (ImGui::MenuItem(item.c_str()))
                Fire(kind);
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("App")) {
        if (ImGui::MenuItem("pause"))
            engine_.SendApplicationPause(true);
        if (ImGui::MenuItem("resume"))
            engine_.SendApplicationPause(false);
        if (ImGui::MenuItem("focus off"))
            engine_.SendApplicationFocus(false);
        if (ImGui::MenuItem("focus on"))
            engine_.SendApplicationFocus(true);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Scene")) {
        // The engine's count drives the loop; a scene beyond the end of `scenes_` shows as "scene
        // 2". The index in each label also keeps ImGui's IDs apart when two scenes share a title.
        for (int i = 0; i < engine_.Scenes().SceneCount(); ++i) {
            const std::string title = i < static_cast<int>(scenes_.size())
                                          ? fmt::format("{} (scene {})", scenes_[i], i)
                                          : fmt::format("scene {}", i);
            if (ImGui::MenuItem(title.c_str(), nullptr, engine_.Scenes().ActiveSceneIndex() == i))
                engine_.Scenes().LoadScene(i);
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Quit"))
        quit_ = true;
    ImGui::EndMenuBar();
}

void ConsolePane::Draw() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Set on every frame, so SetLeft and a resized window take effect at the next Draw.
    ImGui::SetNextWindowPos(ImVec2(left_, 0));
    ImGui::SetNextWindowSize(ImVec2(display.x - left_, display.y));
    ImGui::Begin("xpromo console", nullptr, kPaneFlags);
    Menus();
    // Half of what remains after one row: 700 pixels with a 24-pixel row give the log 338.
    const float half = (ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing()) / 2;

    ImGui::TextUnformatted("Log");
    const auto log = engine_.Captured().Records();
    // EndChild is due whatever BeginChild returns, so the result is not tested.
    ImGui::BeginChild("log", ImVec2(0, half), true);
    for (const auto& r : log) {
        WrappedLine(fmt::format("{:8.3f} {:4} {:7} {}", r.time, r.thread,
                                platform::LevelName(r.level), r.text));
    }
    FollowEnd(logShown_, log.size());
    logShown_ = log.size();
    ImGui::EndChild();

    if (!expectations_.empty()) {
        ImGui::TextUnformatted("Expectations");
        // Three results get three lines; ten get six and scroll.
        const float lines = static_cast<float>(std::min<std::size_t>(expectations_.size(), 6));
        ImGui::BeginChild("expectations",
                          ImVec2(0, lines * ImGui::GetTextLineHeightWithSpacing() +
                                        ImGui::GetStyle().WindowPadding.y * 2),
                          true, ImGuiWindowFlags_HorizontalScrollbar);
        for (const std::string& line : expectations_)
            ImGui::TextUnformatted(line.c_str());
        FollowEnd(expectationsShown_, expectations_.size());
        expectationsShown_ = expectations_.size();
        ImGui::EndChild();
    }

    ImGui::TextUnformatted("SDK journal");
    const auto journal = engine_.Journal().Records();
    // A zero size takes all the remaining space, so the journal comes last and it, not the log,
    // shrinks when expectations appear.
    ImGui::BeginChild("journal", ImVec2(0, 0), true);
    for (const auto& r : journal) {
        WrappedLine(
            fmt::format("{:8.3f} {:4} {} {} {}", r.time, r.thread, r.sdk, r.call, r.args.dump()));
    }
    FollowEnd(journalShown_, journal.size());
    journalShown_ = journal.size();
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace xpromo::app
