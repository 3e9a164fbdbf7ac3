// The ad placements through play: what each case makes the components ask of the ads SDK, and
// the flags the graphs read.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "tests/support/play_run.h"

namespace xpromo {
namespace {

using support::JournalLines;
using support::LogTexts;
using support::PlayRun;
using Lines = std::vector<std::string>;

// What the start-up sequences journal, ahead of every case.
const Lines kRewardedStart = {
    "initialize [\"reward-unit\"]",
    "rewarded.subscribe [\"loaded\"]",
    "rewarded.subscribe [\"failed_to_load\"]",
    "rewarded.subscribe [\"opening\"]",
    "rewarded.subscribe [\"rewarded\"]",
    "rewarded.load [\"reward-unit\"]",
};

// And_R holds the ad unit id that the expected initialize and rewarded.load lines carry, so change
// them together.
const char* const kRewardedScene = R"({"name": "rewarded", "objects": [
  {"name": "Ads", "components": [{"type": "RewardAdmob", "fields": {"And_R": "reward-unit"}}]}]})";
const char* const kInterstitialScene = R"({"name": "interstitial", "objects": [
  {"name": "Ads", "components": [{"type": "Admob", "fields": {"And_F": "inter-unit"}}]}]})";

// Goes ahead of a script. Watching records the value at once, so LastValue finds a record even for
// a flag that never changes.
const char* const kWatchFlags =
    "0 watch RewardAdmob.Load\n0 watch RewardAdmob.Reward\n0 watch RewardAdmob.Open\n";

// load, reward and open are the flags' last values, not numbers of events: two rewards with a
// reset between them still expect reward = 1.
struct RewardedCase {
    const char* name;
    const char* script;
    Lines journal;  // after the start-up sequence
    int load, reward, open;
};

// A failing case names itself in the first line of its message.
void PrintTo(const RewardedCase& c, std::ostream* os) {
    *os << c.name;
}

// With `ads fill manual` a load stays unanswered until the script delivers an event; without it
// the simulated SDK answers by itself. In AVideoClosedBeforeTheRewardRequestsNothing the show at 1
// s finds the video loaded at 0.5 s and journals rewarded.show; the close at 1.5 s requests
// nothing, so the show at 2 s journals rewarded.load. Load ends at 1 because neither the show nor
// the close clears it.
const RewardedCase kRewardedCases[] = {
    {.name = "ShowWithNothingLoadedRequestsAndShowsNothing",
     .script = "0 ads fill manual\n1 call RewardAdmob.ShowRewardAd\n",
     .journal = {"rewarded.load [\"reward-unit\"]"},
     .load = 0,
     .reward = 0,
     .open = 0},
    {.name = "AFailedLoadIsNotRetriedUntilTheNextShow",
     .script = "0 ads fill manual\n0.5 ads rewarded failed_to_load \"No fill\"\n"
               "3 call RewardAdmob.ShowRewardAd\n",
     .journal = {"rewarded.load [\"reward-unit\"]"},
     .load = 0,
     .reward = 0,
     .open = 0},
    {.name = "TheRewardRequestsTheNextVideoBeforeTheClose",
     .script = "1 call RewardAdmob.ShowRewardAd\n",
     .journal = {"rewarded.show []", "rewarded.load [\"reward-unit\"]"},
     .load = 1,
     .reward = 1,
     .open = 1},
    {.name = "AVideoClosedBeforeTheRewardRequestsNothing",
     .script = "0 ads fill manual\n0.5 ads rewarded loaded\n1 call RewardAdmob.ShowRewardAd\n"
               "1.2 ads rewarded opening\n1.5 ads rewarded closed\n"
               "2 call RewardAdmob.ShowRewardAd\n",
     .journal = {"rewarded.show []", "rewarded.load [\"reward-unit\"]"},
     .load = 1,
     .reward = 0,
     .open = 1},
    {.name = "ASecondRewardWritesOneAgainAfterTheGraphsResetIt",
     .script = "0 ads fill manual\n1 ads rewarded rewarded coins 5\n"
               "1.5 set RewardAdmob.Reward 0\n2 ads rewarded rewarded coins 5\n",
     .journal = {"rewarded.load [\"reward-unit\"]", "rewarded.load [\"reward-unit\"]"},
     .load = 0,
     .reward = 1,
     .open = 0},
    {.name = "ARewardOfZeroIsARewardAllTheSame",
     .script = "0 ads fill manual\n1 ads rewarded rewarded coins 0\n",
     .journal = {"rewarded.load [\"reward-unit\"]"},
     .load = 0,
     .reward = 1,
     .open = 0},
    {.name = "EventsNotSubscribedChangeNothing",
     .script = "0 ads fill manual\n1 ads rewarded started\n1 ads rewarded completed\n"
               "1 ads rewarded leaving\n1 ads rewarded closed\n",
     .journal = {},
     .load = 0,
     .reward = 0,
     .open = 0},
};

class RewardedPlacement : public testing::TestWithParam<RewardedCase> {};

// Compares the whole ads journal, so an extra, missing or reordered SDK call fails the case too.
TEST_P(RewardedPlacement, JournalAndFlags) {
    const RewardedCase& c = GetParam();
    PlayRun run({kRewardedScene});
    // Must lie past the latest scripted step, which is the show at 3 s in
    // AFailedLoadIsNotRetriedUntilTheNextShow.
    run.Options().until = 4;
    const auto result = run.Run(std::string(kWatchFlags) + c.script);
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    Lines expected = kRewardedStart;
    expected.insert(expected.end(), c.journal.begin(), c.journal.end());
    EXPECT_EQ(JournalLines(result.report, "ads"), expected);
    EXPECT_EQ(support::LastValue(result.report, "RewardAdmob.Load"), c.load);
    EXPECT_EQ(support::LastValue(result.report, "RewardAdmob.Reward"), c.reward);
    EXPECT_EQ(support::LastValue(result.report, "RewardAdmob.Open"), c.open);
    EXPECT_TRUE(result.report.at("errors").empty()) << result.report.at("errors").dump();
}

// GoogleTest appends the case name to the test name, so it must be unique and hold only letters,
// digits or underscores. The Cases/ prefix keeps this suite apart from the plain TESTs named
// RewardedPlacement below.
INSTANTIATE_TEST_SUITE_P(Cases, RewardedPlacement, testing::ValuesIn(kRewardedCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RewardedPlacement, TheRewardRequestComesFromTheSdkThreadWhileTheVideoIsOnScreen) {
    PlayRun run({kRewardedScene});
    const auto result = run.Run(std::string(kWatchFlags) + "1 call RewardAdmob.ShowRewardAd\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    const auto& sdk = result.report.at("sdk");
    // Taking the last record also checks that no SDK call follows the request.
    const auto& last = sdk.back();
    EXPECT_EQ(last.at("call"), "rewarded.load");
    // The request is made inside the reward callback, not handed to the main thread first.
    EXPECT_EQ(last.at("thread"), "sdk");
    EXPECT_DOUBLE_EQ(last.at("t").get<double>(), 2.0);  // auto fill: rewarded 1 s after opening
    // Load stayed 1 from the first video: it tells that a load succeeded, not that one is ready.
    int loadChanges = 0;
    // The comparison gives a bool, which adds 1 for a record of Load and 0 for another field.
    for (const auto& f : result.report.at("fields"))
        loadChanges += f.at("name") == "RewardAdmob.Load";
    EXPECT_EQ(loadChanges, 2);  // 0 when watched, 1 at 0.5 s
}

// Commands at time 0 run before the components start. A refused call goes into the report's errors
// while the run still exits with 0, and the start-up sequence then follows unchanged.
TEST(RewardedPlacement, OperationsBeforeStartFailWithAnErrorLineAndChangeNothing) {
    PlayRun run({kRewardedScene});
    const auto result = run.Run("0 call RewardAdmob.ShowRewardAd\n0 call RewardAdmob.RequestAd\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    const auto& errors = result.report.at("errors");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              "RewardAdmob.ShowRewardAd: the component has not started, so there is no rewarded "
              "video to use yet");
    EXPECT_EQ(JournalLines(result.report, "ads"), kRewardedStart);
}

// The counts cover the whole run, start-up included: in ACloseDestroysAndRequestsTheNext
// interstitials 1 and 2 both load, so loadedLines is 2.
struct InterstitialCase {
    const char* name;
    const char* script;
    Lines journal;  // after the start-up sequence
    int loadedLines, closedLines;
};

// A failing case names itself in the first line of its message.
void PrintTo(const InterstitialCase& c, std::ostream* os) {
    *os << c.name;
}

// The journal of creating interstitial n, where ids count from 1 in order of creation: Request(2)
// begins with interstitial.create [2,"inter-unit"]. The load comes before the subscriptions, and
// the tests hold the component to that order.
Lines Request(int n) {
    const std::string id = std::to_string(n);
    return {"interstitial.create [" + id + ",\"inter-unit\"]", "interstitial.load [" + id + "]",
            "interstitial.subscribe [" + id + ",\"closed\"]",
            "interstitial.subscribe [" + id + ",\"loaded\"]"};
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The number in an `ads interstitial` command picks the sender of the event, which may already
// have been replaced. In TheCloseDestroysTheHeldOneNotTheSender 1 is shown at 1 s and the show at
// 1.2 s requests 2. The close sent by 1 at 2 s then destroys 2, the one held by that time, and
// requests 3.
const InterstitialCase kInterstitialCases[] = {
    {.name = "ShowWhileLoadingRequestsANewOneAndKeepsTheOldAlive",
     .script = "0 ads fill manual\n0.2 call Admob.ShowInterstitialAd\n"
               "0.3 call Admob.ShowInterstitialAd\n",
     .journal = Join({Request(2), Request(3)}),
     .loadedLines = 0,
     .closedLines = 0},
    {.name = "AReplacedInterstitialStillLogsItsLoad",
     .script = "0 ads fill manual\n0.2 call Admob.ShowInterstitialAd\n"
               "1 ads interstitial 1 loaded\n",
     .journal = Request(2),
     .loadedLines = 1,
     .closedLines = 0},
    {.name = "ACloseDestroysAndRequestsTheNext",
     .script = "1 call Admob.ShowInterstitialAd\n",
     .journal = Join({{"interstitial.show [1]", "interstitial.destroy [1]"}, Request(2)}),
     .loadedLines = 2,
     .closedLines = 1},
    {.name = "TheCloseDestroysTheHeldOneNotTheSender",
     .script = "0 ads fill manual\n0.5 ads interstitial 1 loaded\n"
               "1 call Admob.ShowInterstitialAd\n1.2 call Admob.ShowInterstitialAd\n"
               "2 ads interstitial 1 closed\n",
     .journal =
         Join({{"interstitial.show [1]"}, Request(2), {"interstitial.destroy [2]"}, Request(3)}),
     .loadedLines = 1,
     .closedLines = 1},
    {.name = "AFailedLoadIsOnlySeenByTheNextShow",
     .script = "0 ads fill none\n2 call Admob.ShowInterstitialAd\n",
     .journal = Request(2),
     .loadedLines = 0,
     .closedLines = 0},
};

class InterstitialPlacement : public testing::TestWithParam<InterstitialCase> {};

TEST_P(InterstitialPlacement, JournalAndLog) {
    const InterstitialCase& c = GetParam();
    PlayRun run({kInterstitialScene});
    run.Options().until = 4;
    const auto result = run.Run(c.script);
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    // Start-up takes id 1, so the requests in a case's own journal count on from 2.
    const Lines expected = Join({{"set_pause_on_background [true]"}, Request(1), c.journal});
    EXPECT_EQ(JournalLines(result.report, "ads"), expected);
    const Lines log = LogTexts(result.report);
    // std::count compares whole texts, and only the closed message ends in a full stop.
    EXPECT_EQ(std::count(log.begin(), log.end(), "HandleAdLoaded event received"), c.loadedLines);
    EXPECT_EQ(std::count(log.begin(), log.end(), "HandleOnInterstitialAdClosed event received."),
              c.closedLines);
    EXPECT_TRUE(result.report.at("errors").empty()) << result.report.at("errors").dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, InterstitialPlacement, testing::ValuesIn(kInterstitialCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Only the early call fails: the component still starts afterwards and requests interstitial 1.
TEST(InterstitialPlacement, ShowBeforeStartFailsWithAnErrorLine) {
    PlayRun run({kInterstitialScene});
    const auto result = run.Run("0 call Admob.ShowInterstitialAd\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    ASSERT_EQ(result.report.at("errors").size(), 1u);
    EXPECT_EQ(result.report.at("errors")[0],
              "Admob.ShowInterstitialAd: the component has not started, so there is no "
              "interstitial yet");
    EXPECT_EQ(JournalLines(result.report, "ads"),
              Join({{"set_pause_on_background [true]"}, Request(1)}));
}

TEST(AdPlacements, BothRunTheirCyclesInTheSampleSceneAndUnsubscribeWhenTheSceneGoes) {
    // The scene is listed twice so that `scene 1`, counted from 0, replaces the first copy with a
    // fresh one at 4 s, after both ads have been shown and their next ones requested.
    auto run = PlayRun::FromSamples({"samples/scenes/ads.json", "samples/scenes/ads.json"});
    const auto result =
        run.Run("1 call RewardAdmob.ShowRewardAd\n1 call Admob.ShowInterstitialAd\n4 scene 1\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    const Lines journal = JournalLines(result.report, "ads");
    // Matches the call name and a space at the start of a line, so arguments are ignored and a
    // longer name with the same beginning does not count.
    const auto count = [&journal](const std::string& call) {
        return std::count_if(journal.begin(), journal.end(),
                             [&](const std::string& l) { return l.rfind(call + " ", 0) == 0; });
    };
    // The first scene's four rewarded handlers and its two interstitials' handlers went with it.
    EXPECT_EQ(count("rewarded.unsubscribe"), 4);
    EXPECT_EQ(count("interstitial.unsubscribe"), 4);
    // One for each scene's start.
    EXPECT_EQ(count("initialize"), 2);
    // The first scene's start, the request after its close, and the second scene's start.
    EXPECT_EQ(count("interstitial.create"), 3);
}

}  // namespace
}  // namespace xpromo
