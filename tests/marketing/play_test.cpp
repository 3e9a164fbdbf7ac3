// `xpromo play` with the marketing hooks: the launch sequence, the session across pause and
// resume, the events, the `marketing` script command and its checks.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/play.h"

namespace {

app::PlayResult Play(std::vector<std::string> scenes, std::string script) {
    app::PlayOptions o;
    for (const auto& s : scenes)
        o.scenes.push_back(std::filesystem::path(XPROMO_SOURCE_DIR) / s);
    o.script = std::move(script);
    o.seed = 1;
    return app::RunPlay(o);
}

// "call args@thread" for each marketing record of the report.
std::vector<std::string> MarketingCalls(const nlohmann::json& report) {
    std::vector<std::string> out;
    for (const auto& r : report.at("sdk")) {
        if (r.at("sdk") == "marketing")
            out.push_back(r.at("call").get<std::string>() + r.at("args").dump() + "@" +
                          r.at("thread").get<std::string>());
    }
    return out;
}

TEST(MarketingPlay, SampleSceneShowsLaunchSessionAndBothEvents) {
    const auto result = Play({"samples/scenes/marketing.json"}, R"(
1 pause
2 resume
3 call AdbrixNewUser.Send
3 call AdbrixRetention.Send
4 marketing deeplink "game://level/3"
)");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_EQ(
        MarketingCalls(result.report),
        (std::vector<std::string>{"init_plugin[]@main", R"(set_user_id["Xadzoiuiz_Qxbt="]@main)",
                                  "live_ops_init[]@main", "end_session[]@main",
                                  "start_session[]@main", "live_ops_resume[]@main",
                                  R"(fte["tutorial_complete"]@main)", R"(ret["day_1"]@main)"}));
    EXPECT_TRUE(result.report.at("errors").empty());
    const auto& log = result.report.at("log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("text"), "marketing SDK: no handler for deeplink, the callback is dropped");
    EXPECT_EQ(log[0].at("thread"), "sdk");
}

TEST(MarketingPlay, BadCallbackIsABadScript) {
    const auto result =
        Play({"samples/scenes/marketing.json"}, "1 marketing coupon_succeeded ok 1 item\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_THAT(result.failure,
                testing::HasSubstr("marketing coupon_succeeded: takes 4 argument(s) "
                                   "(coupon_succeeded MESSAGE KEY NAME QUANTITY), got 3"));
}

TEST(MarketingPlay, ScenesWithoutMarketingHooksNeverCallTheSdk) {
    const auto result = Play({"samples/scenes/ads.json"}, "1 pause\n2 resume\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_TRUE(MarketingCalls(result.report).empty());
    EXPECT_THAT(result.report.at("errors").dump(), testing::Not(testing::HasSubstr("marketing")));
}

}  // namespace
