#pragma once
// The immediate-mode GUI on Dear ImGui, one implementation for a window and for headless runs:
// the components' buttons are drawn at their rectangles (GUI pixels, times the zoom) in a
// full-screen ImGui window, labelled in the system's proportional font (wrapped to the button,
// cut with an ellipsis only when it does not fit); a press comes from ImGui's own input or from
// a scripted press or tap.
#include <functional>
#include <memory>
#include <string_view>

#include "xpromo/host/services/services.h"

struct ImGuiContext;
struct ImDrawData;

namespace xpromo::host {

struct ImGuiGuiOptions {
    int screenWidth = 1080;  // GUI pixels, as the components see the screen
    int screenHeight = 1920;
    float zoom = 1.0f;  // window pixels per GUI pixel
    // The whole ImGui display in window pixels; at least the zoomed screen. A platform frame
    // hook (a window) may set the display size itself each frame.
    int displayWidth = 0;
    int displayHeight = 0;
    double frameSeconds = 1.0 / 60.0;  // ImGui's time step between passes
    // The screen's area on the display follows the buttons of the latest pass (plus a margin,
    // within the zoomed screen) instead of always taking the whole zoomed screen.
    bool fitToLayout = false;
};

class ImGuiGui final : public GuiBackend {
public:
    struct Hooks {
        // Before each ImGui frame: a window feeds its input and size here.
        std::function<void()> platformFrame;
        // After the components' buttons, in the same frame: more ImGui windows (a side pane).
        std::function<void()> drawMore;
        // After each frame: draws it somewhere (a window, a canvas for screenshots).
        std::function<void(ImDrawData&)> render;
    };

    explicit ImGuiGui(ImGuiGuiOptions options, Hooks hooks = {});
    ~ImGuiGui() override;
    ImGuiGui(const ImGuiGui&) = delete;
    ImGuiGui& operator=(const ImGuiGui&) = delete;

    bool Button(const platform::Rect& rect, std::string_view label) override;
    void BeginPass() override;
    void EndPass() override;

    // The screen's area on the display, in display pixels (see ImGuiGuiOptions::fitToLayout).
    int AreaWidth() const;
    int AreaHeight() const;

    // This GUI's ImGui context, made current for every pass.
    ImGuiContext* Context() const { return context_; }
    const ImGuiGuiOptions& Options() const { return options_; }
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

private:
    ImGuiGuiOptions options_;
    Hooks hooks_;
    ImGuiContext* context_ = nullptr;  // owned; destroyed with this GUI
    int buttonIndex_ = 0;              // buttons drawn so far in this pass, for ImGui's ids
    bool inFrame_ = false;
    // The right and bottom edges of the buttons, in GUI pixels: of the pass being drawn, and
    // of the latest whole pass.
    float passRight_ = 0, passBottom_ = 0;
    float layoutRight_ = 0, layoutBottom_ = 0;
    struct Labels;
    std::unique_ptr<Labels> labelLines_;  // labels broken into lines, kept between frames
};

}  // namespace xpromo::host
