// The immediate-mode GUI on Dear ImGui: frames, the screen window and its buttons.
#include "xpromo/host/gui/imgui_gui.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace xpromo::host {

namespace {

constexpr ImGuiWindowFlags kScreenWindowFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoFocusOnAppearing;

}  // namespace

ImGuiGui::ImGuiGui(ImGuiGuiOptions options, Hooks hooks)
    : options_(options), hooks_(std::move(hooks)) {
    options_.displayWidth =
        std::max(options_.displayWidth,
                 static_cast<int>(static_cast<float>(options_.screenWidth) * options_.zoom));
    options_.displayHeight =
        std::max(options_.displayHeight,
                 static_cast<int>(static_cast<float>(options_.screenHeight) * options_.zoom));
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini beside the user's files
    io.LogFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // builds the atlas
    ImGui::StyleColorsDark();
    ImGui::SetCurrentContext(previous ? previous : context_);
}

ImGuiGui::~ImGuiGui() {
    if (inFrame_) {
        ImGui::SetCurrentContext(context_);
        ImGui::EndFrame();
    }
    ImGui::DestroyContext(context_);
}

void ImGuiGui::BeginPass() {
    GuiBackend::BeginPass();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(options_.displayWidth),
                            static_cast<float>(options_.displayHeight));
    io.DeltaTime = static_cast<float>(options_.frameSeconds);
    if (hooks_.platformFrame)
        hooks_.platformFrame();
    ImGui::NewFrame();
    inFrame_ = true;
    buttonIndex_ = 0;

    const float zoom = options_.zoom;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(options_.screenWidth) * zoom,
                                    static_cast<float>(options_.screenHeight) * zoom));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##screen", nullptr, kScreenWindowFlags);
    ImGui::PopStyleVar(2);
    ImGui::SetWindowFontScale(std::max(1.0f, zoom));
}

bool ImGuiGui::Button(const platform::Rect& rect, std::string_view label) {
    const bool scripted = RecordButton(rect, label);
    if (!inFrame_)
        return scripted;
    const float zoom = options_.zoom;
    ImGui::SetCursorPos(ImVec2(rect.x * zoom, rect.y * zoom));
    ImGui::PushID(buttonIndex_++);
    const std::string text(label);
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(rect.width * zoom, rect.height * zoom));
    ImGui::PopID();
    return scripted || clicked;
}

void ImGuiGui::EndPass() {
    if (!inFrame_)
        return;
    ImGui::SetCurrentContext(context_);
    ImGui::End();
    if (hooks_.drawMore)
        hooks_.drawMore();
    ImGui::Render();
    inFrame_ = false;
    if (hooks_.render)
        hooks_.render(*ImGui::GetDrawData());
}

}  // namespace xpromo::host
