// `xpromo play` with the marketing hooks: the launch sequence, the session across pause and
// resume, the events, the `marketing` script command and its checks.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/play_run.h"

namespace xpromo {
namespace {

using support::JournalLines;
using support::PlayRun;

// The seed is pinned to 1 so that a run does not vary from one test run to the next. A failed run
// still returns a result, with exitStatus and failure set, so callers check those before they read
// the report.
app::PlayResult PlaySample(const std::string& scene, const std::string& script) {
    PlayRun run = PlayRun::FromSamples({scene});
    run.Options().seed = 1;
    return run.Run(script);
}

// The pause accounts for end_session, the resume for start_session and then live_ops_resume, and
// the two script calls for fte and ret. The deeplink of step 4 adds no journal line, because it is
// a callback into the game and not a call to the SDK; it shows up in the log instead.
TEST(MarketingPlay, SampleSceneShowsLaunchSessionAndBothEvents) {
    const auto result = PlaySample("samples/scenes/marketing.json", R"(
1 pause
2 resume
3 call AdbrixNewUser.Send
3 call AdbrixRetention.Send
4 marketing deeplink "game://level/3"
)");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_EQ(JournalLines(result.report, "marketing"),
              (std::vector<std::string>{"init_plugin []", R"(set_user_id ["Xadzoiuiz_Qxbt="])",
                                        "live_ops_init []", "end_session []", "start_session []",
                                        "live_ops_resume []", R"(fte ["tutorial_complete"])",
                                        R"(ret ["day_1"])"}));
    EXPECT_TRUE(result.report.at("errors").empty());
    const auto& log = result.report.at("log");
    // Fatal on purpose, as log[0] is read next.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("text"), "marketing SDK: no handler for deeplink, the callback is dropped");
    EXPECT_EQ(log[0].at("thread"), "sdk");
}

// After the kind come three words, ok, 1 and item, so QUANTITY is the one left out. A script error
// ends with status 2.
TEST(MarketingPlay, BadCallbackIsABadScript) {
    const auto result =
        PlaySample("samples/scenes/marketing.json", "1 marketing coupon_succeeded ok 1 item\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_THAT(result.failure,
                testing::HasSubstr("marketing coupon_succeeded: takes 4 argument(s) "
                                   "(coupon_succeeded MESSAGE KEY NAME QUANTITY), got 3"));
}

TEST(MarketingPlay, ScenesWithoutMarketingHooksNeverCallTheSdk) {
    const auto result = PlaySample("samples/scenes/ads.json", "1 pause\n2 resume\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_TRUE(JournalLines(result.report, "marketing").empty());
    // Errors from other parts of the scene are allowed here; just those that mention marketing
    // fail the test.
    EXPECT_THAT(result.report.at("errors").dump(), testing::Not(testing::HasSubstr("marketing")));
}

}  // namespace
}  // namespace xpromo
