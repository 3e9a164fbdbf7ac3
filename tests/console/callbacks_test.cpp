// Console callbacks: every handler's banner exactly, the follow-up requests, which screen's
// handlers fill the slots, and handlers delivered after their screen is gone.
#include <gtest/gtest.h>

#include "tests/console/console_world.h"

namespace xpromo {
namespace {

using consoletest::C;
using consoletest::Call;
using consoletest::ConsoleWorld;
using K = platform::MarketingCallbackKind;

// One callback and everything it must cause. The args array is what the handler receives, lines
// holds the complete log texts in order, and followUp holds the complete list of marketing calls,
// so an empty list means the handler must send none. The name becomes part of the test's name, so
// it has to be unique and limited to letters, digits and underscores.
struct BannerCase {
    std::string name;
    K kind;
    nlohmann::json args;
    std::vector<std::string> lines;
    std::vector<Call> followUp;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << c.name;
}

// There is no newline at the end because the reward key follows directly: key "rk-2" gives
// "...####rk-2", and a null key leaves the banner alone.
const std::string kRewardKeyBanner =
    "################# mOnGetRewardInfo   rewardkey    ###################";

// Texts are compared exactly, so spacing and the presence or absence of a final newline matter. A
// null argument must log as empty text: {null, -1, null, -9000000000} gives " - -1 -  -
// -9000000000" after the colon. The amounts beyond 32 bits would show up changed if a handler
// narrowed them. RewardInfo logs its first and fifth arguments and sends its fourth and fifth; the
// second and third appear nowhere. Handlers without arguments get an explicit empty array, since
// empty braces would build a JSON null.
std::vector<BannerCase> BannerCases() {
    return {
        {"OfferwallClosed",
         K::OfferwallClosed,
         nlohmann::json::array(),
         {"#################     \xEC\x98\xA4\xED\x8D\xBC\xEC\x9B\x94 \xEC\xA2\x85\xEB\xA3\x8C"
          "     ###################\n"},
         {C("get_pending_client_reward_items")}},
        {"PlayButtonClicked",
         K::PlayButtonClicked,
         nlohmann::json::array(),
         {"#################     Promotion.hideAD     ###################\n"},
         {}},
        {"DialogOpened",
         K::DialogOpened,
         nlohmann::json::array(),
         {"#################     OnOpenDialogListener     ###################\n"},
         {}},
        {"NoAdAvailable",
         K::NoAdAvailable,
         nlohmann::json::array(),
         {"#################     OnNoADAvailableListener     ###################\n"},
         {}},
        {"DialogHidden",
         K::DialogHidden,
         nlohmann::json::array(),
         {"#################     OnHideDialogListener     ###################\n"},
         {}},
        {"CouponSucceededBeyond32Bits",
         K::CouponSucceeded,
         {"ok", 7, "gem", 5000000000LL},
         {"#################     mOnSendCouponSucceed : ok - 7 - gem - 5000000000     "
          "###################\n"},
         {}},
        {"CouponSucceededAbsentTexts",
         K::CouponSucceeded,
         {nullptr, -1, nullptr, -9000000000LL},
         {"#################     mOnSendCouponSucceed :  - -1 -  - -9000000000     "
          "###################\n"},
         {}},
        {"CouponFailed",
         K::CouponFailed,
         {"expired"},
         {"#################     mOnSendCouponFailed : expired     ###################\n"},
         {}},
        {"CouponFailedAbsent",
         K::CouponFailed,
         {nullptr},
         {"#################     mOnSendCouponFailed :      ###################\n"},
         {}},
        {"FanPageOpened",
         K::FanPageOpened,
         {"https://fan.example/page"},
         {"#################     mOnOpenNanooFanPage : https://fan.example/page     "
          "###################\n"},
         {}},
        {"VideoAdLoadFailed",
         K::VideoAdLoadFailed,
         {"no fill"},
         {"#################     mOnLoadVideoAdFailure : no fill     ###################\n"},
         {}},
        {"VideoAdLoaded",
         K::VideoAdLoaded,
         nlohmann::json::array(),
         {"#################     OnLoadVideoAdSuccess ###################\n"},
         {}},
        {"VideoAdShowFailed",
         K::VideoAdShowFailed,
         {"timeout"},
         {"#################     OnShowVideoAdFailure : timeout     ###################\n"},
         {}},
        {"VideoAdShown",
         K::VideoAdShown,
         nlohmann::json::array(),
         {"#################     OnShowVideoAdSuccess  ###################\n"},
         {}},
        {"VideoAdClosed",
         K::VideoAdClosed,
         nlohmann::json::array(),
         {"#################     OnVideoAdClose  ###################\n"},
         {}},
        {"RewardInfo",
         K::RewardInfo,
         {"camp-1", "Spring", "3", "cv-9", "rk-2"},
         {"################# mOnGetRewardInfo   campaignkey    ###################camp-1",
          kRewardKeyBanner + "rk-2"},
         {C("did_give_reward_item", {"cv-9", "rk-2"})}},
        {"RewardInfoAbsentTexts",
         K::RewardInfo,
         {nullptr, nullptr, nullptr, nullptr, nullptr},
         {"################# mOnGetRewardInfo   campaignkey    ###################",
          kRewardKeyBanner},
         {C("did_give_reward_item", {"", ""})}},
        {"RewardItemResultSucceeded",
         K::RewardItemResult,
         {true, "rk-2"},
         {"################# mOnDidGiveRewardItemRequestResult   rewardkey    "
          "###################rk-2"},
         {}},
        {"RewardItemResultFailed",
         K::RewardItemResult,
         {false, "rk-2"},
         {"################# mOnDidGiveRewardItemRequestResult   rewardkey    "
          "###################rk-2"},
         {}},
        {"PopupResourceTrue",
         K::PopupResource,
         {true},
         {"#################     show popup     ###################\n",
          "#################     show testspcae     ###################\n"},
         {C("live_ops_show_popup", {"testspcae"})}},
        {"PopupResourceFalse",
         K::PopupResource,
         {false},
         {"#################     show popup     ###################\n"},
         {}},
        {"PopupCancelled",
         K::PopupCancelled,
         nlohmann::json::array(),
         {"PopupCancel :::: call"},
         {}},
        {"PopupClicked", K::PopupClicked, nlohmann::json::array(), {"PopupClick :::: call"}, {}},
        {"Deeplink", K::Deeplink, {"velto://home"}, {"deep link data :::: velto://home"}, {}},
        {"DeeplinkAbsent", K::Deeplink, {nullptr}, {"deep link data :::: "}, {}},
    };
}

// Holds no state of its own: each case builds a new world, so handlers and log records from one
// case cannot reach the next.
class TestScreenBanner : public testing::TestWithParam<BannerCase> {};

TEST_P(TestScreenBanner, LogsItsTextOnTheSdkThreadAndSendsItsFollowUp) {
    const BannerCase& c = GetParam();
    ConsoleWorld world;
    world.Show(consoletest::kTestScene);
    // Cuts off whatever the screen logged or called while starting, so the comparisons below see
    // this callback alone.
    world.Mark();
    // Deliver() returns after the handler has finished, so the log and journal can be read at
    // once. A false result means no handler took the callback, and the comparisons would then have
    // nothing to check.
    ASSERT_TRUE(world.Deliver(c.kind, c.args));
    EXPECT_EQ(world.Lines(), c.lines);
    // One "sdk" is expected per line, so PopupResourceTrue with its two lines needs {"sdk",
    // "sdk"}. A handler that moved its logging to another thread would fail here even with the
    // right text.
    EXPECT_EQ(world.LineThreads(), std::vector<std::string>(c.lines.size(), "sdk"));
    EXPECT_EQ(world.Calls(), c.followUp);
}

// The lambda replaces the default numeric suffix with the case name, so a single banner can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Callbacks, TestScreenBanner, testing::ValuesIn(BannerCases()),
                         [](const auto& i) { return i.param.name; });

// Both screens fill the same eight slots and the later one wins, which shows in whether
// OfferwallClosed fetches pending items: not after the first screen, yes after the test screen,
// and not again once the first screen returns.
TEST(CallbackSlots, TheScreenThatStartedLastOwnsTheSharedEightTheTestScreenKeepsItsOwn) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    EXPECT_FALSE(world.Deliver(K::VideoAdLoaded));  // the first screen fills only eight slots
    world.Mark();
    world.Deliver(K::OfferwallClosed);
    EXPECT_TRUE(world.Calls().empty());  // the first screen's handler fetches nothing

    world.Show(consoletest::kTestScene);
    world.Mark();
    world.Deliver(K::OfferwallClosed);
    EXPECT_EQ(world.Calls(), (std::vector<Call>{C("get_pending_client_reward_items")}));

    // Going back overwrites only the shared slots. VideoAdLoaded, refused at the beginning, is now
    // accepted because the test screen's handler is still in its slot.
    world.Show(consoletest::kStartScene);
    world.Mark();
    world.Deliver(K::OfferwallClosed);
    EXPECT_TRUE(world.Calls().empty());
    EXPECT_TRUE(world.Deliver(K::VideoAdLoaded));
    EXPECT_TRUE(world.Deliver(K::PopupClicked));
    // One line each from OfferwallClosed, VideoAdLoaded and PopupClicked.
    EXPECT_EQ(world.Lines().size(), 3u);
}

// The start scene has to be shown first, because its handler is the one that must still be in the
// slot when the coupon screen is up.
TEST(CallbackSlots, TheCouponScreenReportsThroughTheFirstScreensHandlers) {
    ConsoleWorld world;
    world.Show(consoletest::kStartScene);
    world.Show(consoletest::kCouponScene);
    world.Mark();
    world.Deliver(K::CouponSucceeded, {"welcome", 3, "coins", 100});
    EXPECT_EQ(world.Lines(),
              (std::vector<std::string>{"#################     mOnSendCouponSucceed : welcome - 3 "
                                        "- coins - 100     ###################\n"}));
}

// Under ASan this catches a handler that reaches into its destroyed screen.
TEST(CallbackSlots, HandlersDeliveredAfterTheirScreenIsGoneStillLogAndFollowUp) {
    ConsoleWorld world;
    world.Show(consoletest::kTestScene);
    // The empty scene has no objects, so the test screen goes away and nothing refills the slots.
    // The deliveries below therefore reach the handlers it left behind.
    world.Show(consoletest::kEmptyScene);
    world.Mark();
    world.Deliver(K::RewardInfo, {"c", "n", "1", "cv", "rk"});
    world.Deliver(K::PopupResource, {true});
    world.Deliver(K::OfferwallClosed);
    world.Deliver(K::CouponFailed, {"gone"});
    // RewardInfo and PopupResource with true log two lines each, OfferwallClosed and CouponFailed
    // one each: 2 + 2 + 1 + 1 = 6.
    EXPECT_EQ(world.Lines().size(), 6u);
    // The calls follow the order of delivery; CouponFailed sends none, so four callbacks give
    // three calls.
    EXPECT_EQ(world.Calls(), (std::vector<Call>{C("did_give_reward_item", {"cv", "rk"}),
                                                C("live_ops_show_popup", {"testspcae"}),
                                                C("get_pending_client_reward_items")}));
}

}  // namespace
}  // namespace xpromo
