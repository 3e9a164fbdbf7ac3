// Console lifecycle: what the screens do when they wake and start, on pause and resume, and on
// focus, with the immersive-mode switch on a simulated Android and on a desktop.
#include <gtest/gtest.h>

#include "tests/console/console_world.h"
#include "xpromo/console/test_scene.h"

namespace xpromo {
namespace {

using consoletest::C;
using consoletest::Call;
using consoletest::ConsoleWorld;
using host::SimulatedAndroid;
using Json = nlohmann::ordered_json;

// The request expected when a screen registers its handler for one kind of callback.
Call Slot(const char* kind) {
    return C("set_callback", {kind});
}

// The closing newline belongs to the message: the log keeps the banner as one entry and does not
// split it.
const char* const kTargetingBanner =
    "#################     setTargetingData(\"velto_group_1\", \"velto_user_1\")     "
    "###################\n";

// Both the first screen and the test screen register these eight in this order. Changing the order
// in one screen breaks that screen's expected list.
const std::vector<Call> kSharedSlots = {Slot("offerwall_closed"), Slot("play_button_clicked"),
                                        Slot("dialog_opened"),    Slot("no_ad_available"),
                                        Slot("dialog_hidden"),    Slot("coupon_succeeded"),
                                        Slot("coupon_failed"),    Slot("fan_page_opened")};

// Flattens groups of calls into one list, keeping their order, so that an expectation can be laid
// out by the step that sends each group.
std::vector<Call> Join(std::vector<std::vector<Call>> parts) {
    std::vector<Call> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// There is no Mark here, so the lists cover everything since the world was built, including what
// is sent before the screen's own start step.
TEST(ScreenStart, TheFirstScreenSetsTheSdkUpAndRegistersTheSharedHandlers) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    EXPECT_EQ(world.Lines(), (std::vector<std::string>{"AWAKE - AWAKE - AWAKE",
                                                       "START - START - START", kTargetingBanner}));
    // set_user_id and live_ops_init each appear twice, once from the marketing hooks and once from
    // the screen. The screen's user id comes later, after start_session.
    const std::vector<Call> expected = Join({
        {C("init_plugin")},
        // The marketing hooks' once-a-launch step, after the first scene has woken.
        {C("set_user_id", {"Xadzoiuiz_Qxbt="}), C("live_ops_init")},
        {C("start_session"), C("set_user_id", {"testusn12345"}), C("set_age", {11}),
         C("set_gender", {"female"}), C("register_offerwall_listener"), C("live_ops_init"),
         C("set_targeting_data", {"velto_group_1", "velto_user_1"})},
        kSharedSlots,
    });
    EXPECT_EQ(world.Calls(), expected);
}

// Mark hides the first screen's calls, so what remains belongs to the change of screen.
// init_plugin is sent again, but the hooks' once-a-launch step is not, and start_session is
// absent.
TEST(ScreenStart, TheTestScreenRegistersEveryHandlerAndStartsNoSession) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    world.Mark();
    world.Show(consoletest::kTestScene);
    EXPECT_EQ(world.Lines(), (std::vector<std::string>{"AWAKE - AWAKE - AWAKE",
                                                       "START - START - START", kTargetingBanner}));
    // Seven set-up calls come first, then 19 handler slots: three of the screen's own, the eight
    // shared ones and eight more.
    const std::vector<Call> expected = Join({
        {C("init_plugin"), C("set_user_id", {"testusn123456"}), C("set_age", {11}),
         C("set_gender", {"female"}), C("live_ops_init"), C("register_live_ops_popup_listener"),
         C("set_targeting_data", {"velto_group_1", "velto_user_1"}), Slot("reward_info"),
         Slot("reward_item_result"), Slot("popup_resource")},
        kSharedSlots,
        {Slot("video_ad_load_failed"), Slot("video_ad_loaded"), Slot("video_ad_show_failed"),
         Slot("video_ad_shown"), Slot("video_ad_closed"), Slot("popup_cancelled"),
         Slot("popup_clicked"), Slot("deeplink")},
    });
    EXPECT_EQ(world.Calls(), expected);
    EXPECT_TRUE(world.Calls("android").empty());  // a desktop
}

// One pause or resume on one screen, with the complete log lines and SDK calls it must cause.
struct PauseCase {
    const char* name;
    int scene;
    bool paused;
    std::vector<std::string> lines;
    std::vector<Call> calls;
};
void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

// Only the test screen adds live_ops_resume on the way back. The empty coupon rows also show that
// the first screen, opened before it, no longer answers once it has been replaced.
const PauseCase kPauses[] = {
    {"FirstScreenPaused", consoletest::kStartScene, true, {"go to Background"}, {C("end_session")}},
    {"FirstScreenResumed",
     consoletest::kStartScene,
     false,
     {"go to Foreground"},
     {C("start_session")}},
    {"TestScreenPaused", consoletest::kTestScene, true, {"go to Background"}, {C("end_session")}},
    {"TestScreenResumed",
     consoletest::kTestScene,
     false,
     {"go to Foreground"},
     {C("start_session"), C("live_ops_resume")}},
    {"CouponScreenPaused", consoletest::kCouponScene, true, {}, {}},
    {"CouponScreenResumed", consoletest::kCouponScene, false, {}, {}},
};

class ScreenPause : public testing::TestWithParam<PauseCase> {};

TEST_P(ScreenPause, EndsOrStartsTheSessionAsTheScreenDoes) {
    const PauseCase& c = GetParam();
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    // The other screens are reached through the first one; the condition keeps the first screen
    // from being loaded twice.
    if (c.scene != consoletest::kStartScene)
        world.Show(c.scene);
    world.Mark();
    world.Engine().SendApplicationPause(c.paused);
    EXPECT_EQ(world.Lines(), c.lines);
    EXPECT_EQ(world.Calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenPause, testing::ValuesIn(kPauses),
                         [](const auto& i) { return std::string(i.param.name); });

// Runs the console on the simulated Android; a default ConsoleWorld, as used in the other tests,
// behaves as a desktop.
class AndroidConsole : public testing::Test {
protected:
    AndroidConsole() : world_(SimulatedAndroid::Platform::Android) {}
    ConsoleWorld world_;
};

TEST_F(AndroidConsole, TheTestScreenHidesTheSystemBarsWhenItStarts) {
    world_.Show(consoletest::kTestScene);
    EXPECT_EQ(world_.Android().SystemUiVisibility(), 5894);
    const auto lines = world_.Lines();
    // Checks relative order only, so other start-up lines may stand between these.
    EXPECT_TRUE(support::HasLinesInOrder(
        lines, {"START - START - START", "method called first", "method called second"}));
    // Compares whole lines, so "method called first" does not count towards "called first".
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "called first"), 1);
}

TEST_F(AndroidConsole, LosingFocusOnlyLogsGainingItHidesTheBarsAgain) {
    world_.Show(consoletest::kTestScene);
    world_.Mark();
    world_.Engine().SendApplicationFocus(false);
    // Runs whatever the focus change may have posted before checking; otherwise the empty Android
    // list could merely mean that work was still waiting.
    world_.Android().RunPosted();
    EXPECT_EQ(world_.Lines(), (std::vector<std::string>{"FOCUS - FOCUS - FOCUS"}));
    EXPECT_TRUE(world_.Calls("android").empty());

    // Without a new decor view, the flags left from the screen's start could satisfy the last
    // check even if gaining focus did nothing.
    world_.Android().ReplaceDecorView();  // the bars came back with a new decor view
    world_.Mark();
    world_.Engine().SendApplicationFocus(true);
    world_.Android().RunPosted();
    EXPECT_EQ(world_.Lines(), (std::vector<std::string>{
                                  "FOCUS - FOCUS - FOCUS", "FOCUS - STATUS -True",
                                  "method called first", "method called second", "called first"}));
    EXPECT_EQ(world_.Android().SystemUiVisibility(), 5894);
}

TEST_F(AndroidConsole, AFailingGetWindowIsAnErrorLineAndTheStartRegistersEveryHandler) {
    // Must come before Show, because the system bars are already touched during the screen's
    // start.
    world_.Android().Fail("getWindow");
    world_.Show(consoletest::kTestScene);
    const auto errors = world_.Lines(platform::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("getWindow"), std::string::npos) << errors[0];
    const auto android = world_.Calls("android");
    ASSERT_FALSE(android.empty());
    // The class reference is still released after the failure, as the last Android call.
    EXPECT_EQ(android.back(), C("release_class"));
    // These are the final four slots of a normal start. Finding them at the end of the calls shows
    // that the failure did not cut the registration short.
    const std::vector<Call> last = {Slot("video_ad_closed"), Slot("popup_cancelled"),
                                    Slot("popup_clicked"), Slot("deeplink")};
    const auto calls = world_.Calls();
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // list.
    ASSERT_GE(calls.size(), last.size());
    EXPECT_EQ(std::vector<Call>(calls.end() - last.size(), calls.end()), last);
    // Zero means an Android view whose flags were not changed; on a desktop the same query gives
    // nullopt, as the next test expects.
    EXPECT_EQ(world_.Android().SystemUiVisibility(), 0);
}

// Both focus lines are logged as on Android, but none of the "method called" lines follow.
TEST(DesktopConsole, FocusGainedLogsButTouchesNoSystemBars) {
    ConsoleWorld world;
    world.Show(consoletest::kTestScene);
    world.Mark();
    world.Engine().SendApplicationFocus(true);
    EXPECT_EQ(world.Lines(),
              (std::vector<std::string>{"FOCUS - FOCUS - FOCUS", "FOCUS - STATUS -True"}));
    EXPECT_TRUE(world.Calls("android").empty());
    EXPECT_EQ(world.Android().SystemUiVisibility(), std::nullopt);
}

}  // namespace
}  // namespace xpromo
