// The immersive-mode switch: collecting the Java handles on the main thread and applying the
// flags on Android's UI thread.
#include "xpromo/console/disable_system_ui.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <stdexcept>

#include "tests/support/test_world.h"
#include "xpromo/host/sim/android.h"

namespace xpromo {
namespace {

using console::DisableSystemUI;
using host::SimulatedAndroid;
using support::HasLinesInOrder;

// The thread takes part in the comparison, so an expected list checks where each step ran as well
// as its order and arguments.
struct AndroidCall {
    std::string call;
    nlohmann::json args;
    std::string thread;
    bool operator==(const AndroidCall&) const = default;
};

// A record prints as, for example, getWindow[]@main.
void PrintTo(const AndroidCall& c, std::ostream* os) {
    *os << c.call << c.args.dump() << "@" << c.thread;
}

// The handles under test are static, so they are cleared before and after each test. No bridge is
// installed until a test calls Install(), which lets one test cover the case without any.
class ImmersiveMode : public testing::Test {
protected:
    void SetUp() override { DisableSystemUI::ForgetHandles(); }
    void TearDown() override {
        // Destroys the simulated Android, and its UI thread with it, before the handles are
        // cleared.
        Uninstall();
        DisableSystemUI::ForgetHandles();
    }

    // The returned reference is valid until Uninstall() or another Install().
    SimulatedAndroid& Install(SimulatedAndroid::Platform platform) {
        android_.emplace(world_.Engine().Journal(), platform, &world_.Engine().Log());
        world_.Engine().Sdks().Install<platform::AndroidBridge>(&*android_);
        return *android_;
    }
    void Uninstall() {
        // Takes the pointer out of the engine before the object it points to is destroyed.
        world_.Engine().Sdks().Install<platform::AndroidBridge>(nullptr);
        android_.reset();
    }

    // Reads the journal from its beginning, so records of repeated calls add up.
    std::vector<AndroidCall> AndroidCalls() {
        std::vector<AndroidCall> out;
        for (const auto& r : world_.Engine().Journal().Records()) {
            if (r.sdk == "android")
                out.push_back({r.call, r.args, r.thread});
        }
        return out;
    }
    // The interleaving of main and UI lines is not fixed, but the order within one thread is, so
    // tests compare one thread at a time.
    std::vector<std::string> LinesOn(const std::string& thread) const {
        std::vector<std::string> out;
        for (const auto& r : world_.Log().Records()) {
            if (r.thread == thread)
                out.push_back(r.text);
        }
        return out;
    }

    // Declared before android_ and so destroyed after it, since the simulated Android writes to
    // this world's journal and log.
    support::TestWorld world_;
    std::optional<SimulatedAndroid> android_;
};

// Empty braces in an expected record would build a JSON null, which is not equal to an empty
// array.
const nlohmann::json kNoArgs = nlohmann::json::array();

// 5894 is 4096 + 1024 + 512 + 256 + 4 + 2. Android's non-sticky immersive bit, 2048, is not in
// that sum, so the mask gives 0.
TEST_F(ImmersiveMode, FlagsAreTheStickyImmersiveSet) {
    EXPECT_EQ(DisableSystemUI::kImmersiveFlags, 5894);
    EXPECT_EQ(DisableSystemUI::kImmersiveFlags & DisableSystemUI::SYSTEM_UI_FLAG_IMMERSIVE, 0);
}

// A bridge is present but reports a desktop, so the call must return before it logs, journals or
// caches a handle.
TEST_F(ImmersiveMode, OnADesktopNothingHappensAtAll) {
    SimulatedAndroid& desktop = Install(SimulatedAndroid::Platform::Desktop);
    DisableSystemUI::DisableNavUI();
    EXPECT_TRUE(world_.Lines().empty());
    EXPECT_TRUE(AndroidCalls().empty());
    EXPECT_EQ(DisableSystemUI::activityInstance, nullptr);
    // Differs from the 0 that the Android platform reports before any flags have been applied.
    EXPECT_EQ(desktop.SystemUiVisibility(), std::nullopt);
}

TEST_F(ImmersiveMode, WithoutAnyBridgeNothingHappens) {
    DisableSystemUI::DisableNavUI();
    EXPECT_TRUE(world_.Lines().empty());
    EXPECT_TRUE(world_.Engine().Journal().Records().empty());
}

TEST_F(ImmersiveMode, OneCallPostsOneRunThatHidesTheBarsOnTheUiThread) {
    SimulatedAndroid& android = Install(SimulatedAndroid::Platform::Android);
    android.HoldUiThread();  // so that the UI thread's record comes after the main thread's
    DisableSystemUI::DisableNavUI();
    EXPECT_EQ(LinesOn("main"),
              (std::vector<std::string>{"method called first", "method called second"}));
    // The run is posted but held, so no flags are set yet; they change to 5894 only after the
    // release below.
    EXPECT_EQ(android.SystemUiVisibility(), 0);
    android.ReleaseUiThread();
    android.WaitUntilIdle();

    EXPECT_EQ(LinesOn("ui"), (std::vector<std::string>{"called first"}));
    EXPECT_EQ(android.SystemUiVisibility(), 5894);
    // The class is released on the main thread before the posted run executes, so the run can
    // depend only on the cached view and not on the class handle.
    EXPECT_EQ(AndroidCalls(), (std::vector<AndroidCall>{
                                  {"open_class", {android.PlayerClassName()}, "main"},
                                  {"get_static_field", {"currentActivity"}, "main"},
                                  {"getWindow", kNoArgs, "main"},
                                  {"getDecorView", kNoArgs, "main"},
                                  {"runOnUiThread", kNoArgs, "main"},
                                  {"release_class", kNoArgs, "main"},
                                  {"setSystemUiVisibility", {5894}, "ui"},
                              }));
}

TEST_F(ImmersiveMode, TwoCallsPostTwoRunsWithTheSameEndState) {
    SimulatedAndroid& android = Install(SimulatedAndroid::Platform::Android);
    DisableSystemUI::DisableNavUI();
    DisableSystemUI::DisableNavUI();
    android.WaitUntilIdle();
    EXPECT_EQ(LinesOn("ui"), (std::vector<std::string>{"called first", "called first"}));
    // Each call leaves seven records, six from the main thread and one from the UI thread. The UI
    // thread is not held here, so only the count is fixed, not the order.
    EXPECT_EQ(world_.Engine().Journal().Calls("android").size(), 14u);
    EXPECT_EQ(android.SystemUiVisibility(), 5894);
}

// SetUp() has cleared the handles, so Run() finds no view: it logs its line and stops without
// touching Android.
TEST_F(ImmersiveMode, RunWithoutAViewOnlyLogs) {
    Install(SimulatedAndroid::Platform::Android);
    DisableSystemUI::Run();
    EXPECT_EQ(world_.Lines(), (std::vector<std::string>{"called first"}));
    EXPECT_TRUE(AndroidCalls().empty());
}

// A run looks up the cached view when it executes, not when it is posted. The one run queued by
// the first call must therefore use the view that the second call cached.
TEST_F(ImmersiveMode, APendingRunAppliesTheFlagsToTheNewestDecorView) {
    SimulatedAndroid& android = Install(SimulatedAndroid::Platform::Android);
    android.HoldUiThread();
    DisableSystemUI::DisableNavUI();
    android.ReplaceDecorView();
    // The second call caches the new decor view but posts nothing of its own.
    android.Fail("runOnUiThread");
    // The failure comes at the post, after the view has been stored, so the cache is new while the
    // queue still holds a single run.
    EXPECT_THROW(DisableSystemUI::DisableNavUI(), std::runtime_error);
    android.ReleaseUiThread();
    android.WaitUntilIdle();
    EXPECT_EQ(LinesOn("ui"), (std::vector<std::string>{"called first"}));
    EXPECT_EQ(android.SystemUiVisibility(), 5894);
}

// The main thread replaces the decor view while the UI thread reads it (a race for TSan).
TEST_F(ImmersiveMode, CallsWhileTheUiThreadRunsAreRaceFree) {
    // The UI thread is deliberately left running, so that its reads of the cached view overlap
    // with the writes in the loop.
    SimulatedAndroid& android = Install(SimulatedAndroid::Platform::Android);
    for (int i = 0; i < 50; ++i) {
        android.ReplaceDecorView();
        DisableSystemUI::DisableNavUI();
    }
    android.WaitUntilIdle();
    // Posts are neither merged nor dropped: 50 calls give 50 runs.
    EXPECT_EQ(LinesOn("ui").size(), 50u);
    EXPECT_EQ(android.SystemUiVisibility(), 5894);
}

// Names the step that fails in a second call, then says which cached handles must differ from
// those of the first call and whether the class must still be released.
struct FailureCase {
    const char* name;
    const char* step;
    bool activityReplaced;
    bool windowReplaced;
    bool viewReplaced;
    bool classReleased;
};

// A failing case names itself in the first line of its message.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the existing fixture through WithParamInterface, because ImmersiveMode
// already derives from testing::Test.
class ImmersiveModeFailure : public ImmersiveMode,
                             public testing::WithParamInterface<FailureCase> {};

// A first, successful call fills all three handles, so the failing second call has old values to
// keep or replace.
TEST_P(ImmersiveModeFailure, KeepsTheHandlesAsFarAsTheCallGotAndPassesTheFailureOn) {
    const FailureCase& c = GetParam();
    SimulatedAndroid& android = Install(SimulatedAndroid::Platform::Android);
    DisableSystemUI::DisableNavUI();
    android.WaitUntilIdle();
    const auto activity = DisableSystemUI::activityInstance;
    const auto window = DisableSystemUI::windowInstance;
    const auto view = DisableSystemUI::viewInstance.Load();
    // Used below as an index into the Android calls, which works only because nothing but the
    // Android bridge writes to the journal in this test.
    const std::size_t before = world_.Engine().Journal().Size();

    android.Fail(c.step);
    try {
        DisableSystemUI::DisableNavUI();
        ADD_FAILURE() << "the failure of " << c.step << " was not passed on";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.step), std::string::npos) << e.what();
    }
    android.WaitUntilIdle();

    // Comparing handles works although the activity itself stays the same, because each successful
    // lookup stores a new handle.
    EXPECT_EQ(DisableSystemUI::activityInstance != activity, c.activityReplaced);
    EXPECT_EQ(DisableSystemUI::windowInstance != window, c.windowReplaced);
    EXPECT_EQ(DisableSystemUI::viewInstance.Load() != view, c.viewReplaced);
    const auto calls = world_.Engine().Journal().Calls("android");
    // Once the class has been opened it must be given back even if a later step fails; if opening
    // fails there is nothing to give back.
    EXPECT_EQ(calls.back() == "release_class", c.classReleased) << calls.back();
    EXPECT_EQ(
        std::count(calls.begin() + static_cast<long>(before), calls.end(), "setSystemUiVisibility"),
        0);
    // The single line comes from the first call's run. The failed call never gets a run posted,
    // not even when the post itself is the failing step.
    EXPECT_EQ(world_.Count("called first"), 1);
}

// The rows follow the order of the steps, so each later failure leaves one more handle replaced.
// With getWindow failing, the activity is new while the window and view are still the old ones.
const FailureCase kFailures[] = {
    {.name = "OpenClass",
     .step = "open_class",
     .activityReplaced = false,
     .windowReplaced = false,
     .viewReplaced = false,
     .classReleased = false},
    {.name = "StaticField",
     .step = "get_static_field",
     .activityReplaced = false,
     .windowReplaced = false,
     .viewReplaced = false,
     .classReleased = true},
    {.name = "GetWindow",
     .step = "getWindow",
     .activityReplaced = true,
     .windowReplaced = false,
     .viewReplaced = false,
     .classReleased = true},
    {.name = "GetDecorView",
     .step = "getDecorView",
     .activityReplaced = true,
     .windowReplaced = true,
     .viewReplaced = false,
     .classReleased = true},
    {.name = "RunOnUiThread",
     .step = "runOnUiThread",
     .activityReplaced = true,
     .windowReplaced = true,
     .viewReplaced = true,
     .classReleased = true},
};
INSTANTIATE_TEST_SUITE_P(Steps, ImmersiveModeFailure, testing::ValuesIn(kFailures),
                         [](const auto& i) { return std::string(i.param.name); });

// This step appears in the journal but cannot be scripted to fail. Refusing such names keeps a
// mistyped step from silently leaving a test without its failure.
TEST(SimulatedAndroidScript, RefusesAnUnknownFailingStep) {
    // A fixed clock is enough here, so the journal needs no engine.
    host::Journal journal([] { return 0.0; });
    SimulatedAndroid android(journal, SimulatedAndroid::Platform::Android);
    EXPECT_THROW(android.Fail("setSystemUiVisibility"), std::invalid_argument);
}

}  // namespace
}  // namespace xpromo
