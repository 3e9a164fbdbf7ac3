// The immediate-mode GUI on Dear ImGui: buttons at their zoomed rectangles, presses from
// ImGui's input, scripted presses and taps, and frames drawn off-screen.
#include "xpromo/host/gui/imgui_gui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_world.h"
#include "xpromo/host/gui/imgui_sdl.h"

namespace xpromo {
namespace {

// Draws three buttons every pass and logs each press.
class ThreeButtons : public platform::Component {
public:
    // Runs once per GUI pass. Button both draws and reports the press, so the log order follows
    // the drawing order within a pass.
    void OnGui() override {
        for (const auto& [rect, label] : kButtons) {
            if (Gui().Button(rect, label))
                Log().Info(std::string("pressed ") + label);
        }
    }
    static void Describe(platform::TypeInfo<ThreeButtons>& t) { t.Name("ImGuiTestButtons"); }

    struct Entry {
        platform::Rect rect;
        const char* label;
    };
    // Two entries share the label "A" on purpose: a press by label has two candidates, while a tap
    // tells them apart by position.
    static constexpr Entry kButtons[] = {
        {{10, 10, 100, 100}, "A"}, {{120, 10, 100, 100}, "B"}, {{10, 120, 210, 50}, "A"}};
};

class ImGuiGuiTest : public testing::Test {
protected:
    // The engine takes ownership of the GUI. The reference is taken before the move and stays good
    // afterwards, because moving a unique_ptr does not move the object it points to.
    host::ImGuiGui& Install(host::ImGuiGuiOptions options, host::ImGuiGui::Hooks hooks = {}) {
        auto gui = std::make_unique<host::ImGuiGui>(options, std::move(hooks));
        host::ImGuiGui& ref = *gui;
        world_.Engine().SetGui(std::move(gui));
        world_.Engine().CreateObject("screen").AddComponent<ThreeButtons>();
        return ref;
    }
    void Frame() { world_.RunFor(1.0 / 60.0); }

    support::TestWorld world_;
};

TEST_F(ImGuiGuiTest, RecordsEveryButtonInDrawingOrderAndTakesScriptedPressesAndTaps) {
    // Press("A") yields one line although two buttons match. The tap at (130, 50) falls in "B",
    // and (215, 165) falls only in the wide "A", which covers x 10 to 220 and y 120 to 170.
    host::ImGuiGui& gui = Install({.screenWidth = 400, .screenHeight = 300});
    gui.Press("A");
    Frame();
    gui.Tap(130, 50);
    gui.Tap(215, 165);
    Frame();
    Frame();
    ASSERT_EQ(gui.Drawn().size(), 3u);
    EXPECT_EQ(gui.Drawn()[2].label, "A");
    EXPECT_EQ(gui.Drawn()[2].rect, (platform::Rect{10, 120, 210, 50}));
    EXPECT_EQ(world_.Lines(), (std::vector<std::string>{"pressed A", "pressed B", "pressed A"}));
}

// A real click goes through ImGui: down in one frame, up in the next, at window pixels.
TEST_F(ImGuiGuiTest, AMouseClickAtTheZoomedRectanglePressesTheButton) {
    // Mouse state per frame. The first released frame puts the pointer over the button before it
    // goes down; past the end the hook reports released.
    std::vector<bool> down = {false, true, false, false};
    std::size_t frame = 0;
    host::ImGuiGui::Hooks hooks;
    hooks.platformFrame = [&] {
        ImGuiIO& io = ImGui::GetIO();
        // The centre (170, 60) becomes window pixel (85, 30). Without the zoom that pixel would
        // lie inside the first "A", so a missing scale would log the wrong label.
        io.MousePos = ImVec2(170 * 0.5f, 60 * 0.5f);  // the middle of "B" at zoom 0.5
        io.MouseDown[0] = frame < down.size() && down[frame];
        ++frame;
    };
    Install({.screenWidth = 400, .screenHeight = 300, .zoom = 0.5f}, std::move(hooks));
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(world_.Lines(), (std::vector<std::string>{"pressed B"}));
}

TEST_F(ImGuiGuiTest, FramesDrawnOffScreenShowTheButtonsAtTheirRectangles) {
    std::optional<host::Image> shot;
    host::SdlCanvas canvas(400, 300);
    // Declared after the canvas so that it is destroyed first, and filled only after Install
    // because it needs the GUI's context.
    std::unique_ptr<host::ImGuiSdlRenderer> renderer;
    host::ImGuiGui& gui = Install({.screenWidth = 400, .screenHeight = 300});
    renderer = std::make_unique<host::ImGuiSdlRenderer>(canvas.Renderer(), *gui.Context());
    host::ImGuiGui::Hooks hooks;
    hooks.render = [&](ImDrawData& data) {
        renderer->Draw(data);
        shot = renderer->ReadPixels();
    };
    gui.SetHooks(std::move(hooks));
    Frame();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 400);
    auto pixel = [&](int x, int y) {
        // Four bytes per pixel, row by row: (300, 250) starts at (250 * 400 + 300) * 4 = 401200.
        // The width check above guards the fixed 400.
        const auto* p = &shot->rgba[(static_cast<std::size_t>(y) * 400 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The buttons end at x 220 and y 170, so this point shows bare background.
    const auto background = pixel(300, 250);
    for (const auto& b : ThreeButtons::kButtons) {
        EXPECT_NE(pixel(static_cast<int>(b.rect.x) + 3, static_cast<int>(b.rect.y) + 3), background)
            << b.label;
    }
    EXPECT_EQ(pixel(115, 60), background);  // the gap between "A" and "B"
}

}  // namespace
}  // namespace xpromo
