// Console screens: every button at its rectangle in drawing order, navigation between the
// screens, and the push-service switch of each new screen.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/console/console_world.h"

namespace xpromo {
namespace {

using consoletest::Call;
using consoletest::ConsoleWorld;

// The test's own copy of a drawn button, holding just what the layout checks compare. Equality is
// exact, which suits the whole-number coordinates used here.
struct Button {
    std::string label;
    platform::Rect rect;
    bool operator==(const Button&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a mismatch prints as a label and
// x,y,width,height instead of raw bytes.
void PrintTo(const Button& b, std::ostream* os) {
    *os << '"' << b.label << "\" " << b.rect.x << "," << b.rect.y << "," << b.rect.width << ","
        << b.rect.height;
}

// Most buttons on the first and test screens are 100 by 100, so their table rows give only the
// label and the top-left corner.
Button Small(std::string label, float x, float y) {
    return {std::move(label), {x, y, 100, 100}};
}

struct ScreenCase {
    const char* name;
    int scene;
    std::vector<Button> buttons;
};

// A failing case names itself in the first line of its message.
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

// The order of each list is part of the expectation, since whole vectors are compared. Rows are
// not evenly spaced: the first step down is 110 (10 to 120), the later ones are 120 (120 to 240).
const ScreenCase kScreens[] = {
    {"StartScene",
     consoletest::kStartScene,
     {Small("FTE Default", 10, 10), Small("RET Default", 120, 10), Small("RET with Param", 10, 120),
      Small("BUY Default", 120, 120), Small("OpenOfferwall", 10, 240), Small("ShowAD", 120, 240),
      Small("CouponDialog", 10, 360), Small("CheckCoupon", 120, 360),
      Small("NormalClientPushEvent", 10, 480), Small("BigTextClientPush", 120, 480),
      Small("enableService", 10, 600), Small("setCustomCohort", 120, 600)}},
    {"SecondScene",
     consoletest::kCouponScene,
     {{"Prev", {10, 10, 300, 300}},
      {"CouponDialog", {10, 960, 300, 300}},
      {"CheckCoupon", {320, 960, 300, 300}}}},
    {"TestScene",
     consoletest::kTestScene,
     {Small("CV2 Purchase I", 10, 10),
      Small("CV2 Purchase II", 120, 10),
      Small("CV2 Purchase III", 230, 10),
      Small("deeplinkOpen", 340, 10),
      Small("productView", 450, 10),
      Small("refund", 560, 10),
      Small("refundBulk", 10, 120),
      Small("addToCart", 120, 120),
      Small("addToCartBulk", 230, 120),
      Small("login", 340, 120),
      Small("addToWishList", 450, 120),
      Small("categoryView", 560, 120),
      Small("reviewOrder", 10, 240),
      Small("reviewOrderBulk", 120, 240),
      Small("paymentView", 230, 240),
      Small("search", 340, 240),
      Small("share", 450, 240),
      Small("viewHome", 560, 240),
      Small("OpenOfferwall", 10, 360),
      Small("ShowAD", 120, 360),
      Small("CouponDialog", 230, 360),
      Small("CheckCoupon", 340, 360),
      Small("NormalClientPushEvent", 450, 360),
      Small("BigTextClientPush", 560, 360),
      Small("enableService", 10, 480),
      Small("setCustomCohort", 120, 480)}},
};

class ScreenLayout : public testing::TestWithParam<ScreenCase> {};

// The first round checks what Show has already drawn, the second what one more frame draws. A list
// that grew from pass to pass, instead of starting afresh, would fail in the second round.
TEST_P(ScreenLayout, DrawsEveryButtonAtItsRectangleInOrderInEveryPass) {
    ConsoleWorld world;
    world.Show(GetParam().scene);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Button> drawn;
        for (const auto& b : world.Gui().Drawn())
            drawn.push_back({b.label, b.rect});
        EXPECT_EQ(drawn, GetParam().buttons) << "pass " << pass;
        world.Frame();
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayout, testing::ValuesIn(kScreens),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ConsoleNavigation, CheckCouponOnlyChangesTheSceneAndPrevComesBack) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    // Drops the start-up output, so the empty checks below speak of the press alone.
    world.Mark();
    world.Press("CheckCoupon");
    // The active scene has already changed when Press returns, but the new screen's buttons can
    // only be checked after another frame.
    EXPECT_EQ(world.Engine().Scenes().ActiveSceneIndex(), consoletest::kCouponScene);
    EXPECT_TRUE(world.Lines().empty());
    EXPECT_TRUE(world.Calls().empty());
    world.Frame();
    EXPECT_EQ(world.Gui().Drawn().front().label, "Prev");
    world.Press("Prev");
    world.Frame();
    EXPECT_EQ(world.Engine().Scenes().ActiveSceneIndex(), consoletest::kStartScene);
}

// "CheckCoupon" is the eighth of twelve buttons. A count of 12 means the pass that changed the
// scene still drew the four after it, and that the list is still the old screen's.
TEST(ConsoleNavigation, APressedButtonLetsTheRestOfThePassBeDrawn) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    world.Press("CheckCoupon");
    EXPECT_EQ(world.Gui().Drawn().size(), 12u);
}

// The switch belongs to a screen instance. Three presses leave it on, so a state carried over to
// the next instance would make the first press there log False.
TEST(PushSwitch, EveryNewScreenStartsOffAndEachPressFlipsIt) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    world.Mark();
    world.Press("enableService");
    world.Press("enableService");
    world.Press("enableService");
    EXPECT_EQ(world.Lines(),
              (std::vector<std::string>{"enableService : True", "enableService : False",
                                        "enableService : True"}));
    // Arguments are written here as the JSON text of the whole argument array.
    EXPECT_EQ(world.Calls(), (std::vector<Call>{{"push_service", "[true]"},
                                                {"push_service", "[false]"},
                                                {"push_service", "[true]"}}));

    // Leaving for the coupon screen and returning builds a new first screen. Each Press is
    // followed by a Frame so that the next label belongs to the screen now active.
    world.Press("CheckCoupon");
    world.Frame();
    world.Press("Prev");
    world.Frame();
    world.Mark();
    world.Press("enableService");
    EXPECT_EQ(world.Lines(), (std::vector<std::string>{"enableService : True"}));

    // The test screen's switch is its own.
    world.Show(consoletest::kTestScene);
    // The first screen's switch was just left on, so True below also shows that the two screens
    // share no state.
    world.Mark();
    world.Press("enableService");
    EXPECT_EQ(world.Lines(), (std::vector<std::string>{"enableService : True"}));
}

}  // namespace
}  // namespace xpromo
