// The immediate-mode GUI on Dear ImGui: frames, the screen window and its buttons.
#include "xpromo/host/gui/imgui_gui.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xpromo/host/gui/button_label.h"
#include "xpromo/host/gui/gui_fonts.h"

namespace xpromo::host {

namespace {

// Draws buttons in a bare ImGui window at the display's top left corner and reports clicks on
// them. BeginPass opens the ImGui frame and the window, Button places items in it at zoomed
// positions, and EndPass closes the window and hands the draw data to the render hook. The extents
// of the buttons in one pass size the window of the next, so with fitToLayout a changed layout
// takes effect one pass later. Each object has its own ImGui context on a shared font atlas, and
// makes it current when a pass begins and ends.
constexpr ImGuiWindowFlags kScreenWindowFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// Around the buttons when the area follows them; and its size before any button was drawn.
constexpr float kLayoutMargin = 10;
// In units before zoom, like the margin.
constexpr float kEmptyArea = 240;

// Lines of labels already broken, by label and room; labels change rarely, frames often.
using LabelCache = std::map<std::pair<std::string, int>, std::vector<std::string>>;
constexpr std::size_t kMostCachedLabels = 512;

// A label in lines centred in the button's box, clipped to it.
void DrawButtonLabel(ImVec2 min, ImVec2 max, std::string_view label, LabelCache& cache) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // At least 1, so a button narrower than its padding still gives WrapLabel a positive width.
    const float room = std::max(1.0f, max.x - min.x - 2 * padding.x);
    const float lineHeight = size;
    // A box 40 high with padding 3 and font size 16 has room for 34 / 16, so 2 lines; a very low
    // box still gets one.
    const int maxLines =
        std::max(1, static_cast<int>((max.y - min.y - 2 * padding.y) / lineHeight));
    // Room 100.7 with 2 lines gives 100 * 64 + 2 = 6402, so a resized button gets its label broken
    // anew.
    auto key = std::make_pair(std::string(label), static_cast<int>(room) * 64 + maxLines);
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() >= kMostCachedLabels)
            cache.clear();  // labels made afresh each frame must not grow it for ever
        // Measures with the font and size used for drawing below, so the breaks match what is
        // shown.
        auto wrapped = WrapLabel(label, room, maxLines, [&](std::string_view s) {
            return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
        });
        found = cache.emplace(std::move(key), std::move(wrapped)).first;
    }
    const std::vector<std::string>& lines = found->second;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Centres the block of lines: a box from 10 to 50 with two lines of 16 starts at (60 - 32) / 2
    // = 14. The floor keeps text on whole pixels.
    float y = std::floor((min.y + max.y - lineHeight * static_cast<float>(lines.size())) / 2);
    draw->PushClipRect(min, max, true);
    for (const std::string& line : lines) {
        const float w =
            font->CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
        draw->AddText(font, size, ImVec2(std::floor((min.x + max.x - w) / 2), y), colour,
                      line.data(), line.data() + line.size());
        y += lineHeight;
    }
    draw->PopClipRect();
}

}  // namespace

struct ImGuiGui::Labels : LabelCache {};

ImGuiGui::ImGuiGui(ImGuiGuiOptions options, Hooks hooks)
    : options_(options), hooks_(std::move(hooks)), labelLines_(std::make_unique<Labels>()) {
    // The display grows to hold the zoomed screen: width 800 at zoom 1.5 raises a display of 1000
    // to 1200.
    options_.displayWidth =
        std::max(options_.displayWidth,
                 static_cast<int>(static_cast<float>(options_.screenWidth) * options_.zoom));
    options_.displayHeight =
        std::max(options_.displayHeight,
                 static_cast<int>(static_cast<float>(options_.screenHeight) * options_.zoom));
    // Put back at the end, so that making a GUI does not switch the context under another one.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // An atlas passed in is not owned by the context, so DestroyContext leaves it for the others.
    context_ = ImGui::CreateContext(&GuiFonts());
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
    // A pass that was begun but not ended is closed without being rendered.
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
    // Runs after the defaults are set and before NewFrame reads them, so the hook can replace size
    // and time step.
    if (hooks_.platformFrame)
        hooks_.platformFrame();
    ImGui::NewFrame();
    inFrame_ = true;
    buttonIndex_ = 0;

    passRight_ = passBottom_ = 0;

    const float zoom = options_.zoom;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // With fitToLayout the window is at least as high as the display, even when the buttons need
    // less.
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(AreaWidth()),
               options_.fitToLayout ? std::max(static_cast<float>(AreaHeight()), io.DisplaySize.y)
                                    : static_cast<float>(options_.screenHeight) * zoom));
    // Begin reads these, so they can be popped right after it. Zero padding makes a button's rect
    // count from the window's corner.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##screen", nullptr, kScreenWindowFlags);
    ImGui::PopStyleVar(2);
    // Text is not shrunk: at zoom 0.5 the boxes halve but the font scale stays 1.
    ImGui::SetWindowFontScale(std::max(1.0f, zoom));
}

bool ImGuiGui::Button(const platform::Rect& rect, std::string_view label) {
    // Comes before the frame check, so a scripted press works with no frame open.
    const bool scripted = RecordButton(rect, label);
    if (!inFrame_)
        return scripted;
    const float zoom = options_.zoom;
    ImGui::SetCursorPos(ImVec2(rect.x * zoom, rect.y * zoom));
    // The id is the button's place in the pass, so equal labels do not clash; ImGui needs the same
    // id across frames to match press and release.
    ImGui::PushID(buttonIndex_++);
    // ImGui hides text after "##"; the label is drawn separately because it may need several
    // lines.
    const bool clicked = ImGui::Button("##button", ImVec2(rect.width * zoom, rect.height * zoom));
    ImGui::PopID();
    DrawButtonLabel(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), label, *labelLines_);
    passRight_ = std::max(passRight_, rect.x + rect.width);
    passBottom_ = std::max(passBottom_, rect.y + rect.height);
    return scripted || clicked;
}

int ImGuiGui::AreaWidth() const {
    const float full = static_cast<float>(options_.screenWidth) * options_.zoom;
    if (!options_.fitToLayout)
        return static_cast<int>(full);
    // Buttons reaching x = 300 at zoom 2 want (300 + 10) * 2 = 620, capped at the full width; with
    // no buttons it is 480.
    const float wanted = layoutRight_ > 0 ? layoutRight_ + kLayoutMargin : kEmptyArea;
    return static_cast<int>(std::ceil(std::min(full, wanted * options_.zoom)));
}

int ImGuiGui::AreaHeight() const {
    const float full = static_cast<float>(options_.screenHeight) * options_.zoom;
    if (!options_.fitToLayout)
        return static_cast<int>(full);
    const float wanted = layoutBottom_ > 0 ? layoutBottom_ + kLayoutMargin : kEmptyArea;
    return static_cast<int>(std::ceil(std::min(full, wanted * options_.zoom)));
}

void ImGuiGui::EndPass() {
    if (!inFrame_)
        return;
    // Another GUI may have made its own context current since BeginPass.
    ImGui::SetCurrentContext(context_);
    ImGui::End();
    // Stored before drawMore, so the hook gets this pass's layout from AreaWidth and AreaHeight.
    layoutRight_ = passRight_;
    layoutBottom_ = passBottom_;
    if (hooks_.drawMore)
        hooks_.drawMore();
    // Ends the ImGui frame; the draw data stays valid until the next NewFrame.
    ImGui::Render();
    inFrame_ = false;
    if (hooks_.render)
        hooks_.render(*ImGui::GetDrawData());
}

}  // namespace xpromo::host
