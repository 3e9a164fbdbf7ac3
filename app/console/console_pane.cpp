// The console's side pane: log, journal and the menus that fire callbacks and app events.
#include "app/console/console_pane.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "xpromo/host/sim/marketing_callback.h"
#include "xpromo/host/sim/sim_marketing.h"

namespace xpromo::app {

namespace {

constexpr ImGuiWindowFlags kPaneFlags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings;

// Scrolls a list to its end when it grew and the user had not scrolled up.
void FollowEnd(std::size_t shown, std::size_t now) {
    if (now != shown && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4)
        ImGui::SetScrollHereY(1.0f);
}

// Draws the lines that fall in the child window's view; the rest only take up their height.
void VisibleLines(const std::vector<std::string>& lines) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& line = lines[static_cast<std::size_t>(i)];
            ImGui::TextUnformatted(line.data(), line.data() + line.size());
        }
    }
}

}  // namespace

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
    auto* sim = dynamic_cast<host::SimMarketingSdk*>(engine_.Sdks().Find<platform::MarketingSdk>());
    if (!sim) {
        engine_.Log().Error("console: no simulated marketing SDK to deliver a callback");
        return;
    }
    sim->Deliver(host::MakeMarketingCallback(kind, SampleCallbackArgs(kind)));
}

void ConsolePane::Menus() {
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
        for (int i = 0; i < engine_.Scenes().SceneCount(); ++i) {
            if (ImGui::MenuItem(fmt::format("scene {}", i).c_str()))
                engine_.Scenes().LoadScene(i);
        }
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

void ConsolePane::TakeNewLines() {
    // A log that was cleared starts the pane's copy over.
    if (engine_.Captured().Size() < logLines_.size())
        logLines_.clear();
    for (const auto& r : engine_.Captured().RecordsFrom(logLines_.size())) {
        logLines_.push_back(fmt::format("{:8.3f} {:4} {:7} {}", r.time, r.thread,
                                        platform::LevelName(r.level), r.text));
    }
    for (const auto& r : engine_.Journal().RecordsFrom(journalLines_.size())) {
        journalLines_.push_back(
            fmt::format("{:8.3f} {:4} {} {} {}", r.time, r.thread, r.sdk, r.call, r.args.dump()));
    }
}

void ConsolePane::Draw() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(left_, 0));
    ImGui::SetNextWindowSize(ImVec2(display.x - left_, display.y));
    ImGui::Begin("xpromo console", nullptr, kPaneFlags);
    Menus();
    const float half = (ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing()) / 2;

    TakeNewLines();
    ImGui::TextUnformatted("Log");
    ImGui::BeginChild("log", ImVec2(0, half), true, ImGuiWindowFlags_HorizontalScrollbar);
    VisibleLines(logLines_);
    FollowEnd(logShown_, logLines_.size());
    logShown_ = logLines_.size();
    ImGui::EndChild();

    if (!expectations_.empty()) {
        ImGui::TextUnformatted("Expectations");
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
    ImGui::BeginChild("journal", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
    VisibleLines(journalLines_);
    FollowEnd(journalShown_, journalLines_.size());
    journalShown_ = journalLines_.size();
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace xpromo::app
