// Expectations in play scripts: comparisons, `within`, the SDK journal's window, log, GUI and
// scene checks, their report and exit status, bad expect lines; sprites and states in play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/play_run.h"

namespace xpromo {
namespace {

using support::PlayRun;

// The tests run short play scripts against this component and look at what the run reports. It
// offers a frame counter, a number and a text to compare, a button for GUI checks, and two
// operations that write a warning and an error. ProbeRun registers it and builds a scene with one
// object named Probe; the script then reads and calls it by the names given in Describe. Outcomes
// turns the report's expectations into short strings, so a test can compare all results at once.
// Other tests use sample scenes, and a table of bad lines checks what is refused before the run
// starts.
class ExpectProbe : public platform::Component {
public:
    // Counts from 1 at the frame at t = 0. A plain expectation at 1 s is looked at before that
    // frame's update and sees 60, while a `within` is looked at after the update and sees 61
    // there.
    int Frames = 0;
    double Speed = 1.5;
    std::string Label = "Go";

    void Update() override { ++Frames; }
    // The label is read from the field in each call, and it is the text that `expect gui` compares
    // and lists when it fails.
    void OnGui() override { Gui().Button({0, 0, 100, 50}, Label); }
    void Warn() { Log().Warning("low fuel: 3 units left"); }
    void Fail() { Log().Error("engine stalled"); }

    // Scripts find fields and operations by these strings, so renaming one here breaks the scripts
    // below even though the C++ still compiles.
    static void Describe(platform::TypeInfo<ExpectProbe>& t) {
        t.Name("ExpectProbe")
            .Field("Frames", &ExpectProbe::Frames)
            .Field("Speed", &ExpectProbe::Speed)
            .Field("Label", &ExpectProbe::Label)
            .Operation("Warn", &ExpectProbe::Warn)
            .Operation("Fail", &ExpectProbe::Fail);
    }
};

// The type has to be registered before the run loads the scene, which names it as text. The fixed
// seed keeps runs repeatable.
PlayRun ProbeRun() {
    platform::Registry::Global().Add<ExpectProbe>();
    PlayRun run({R"({"name": "probe", "objects": [
      {"name": "Probe", "components": [{"type": "ExpectProbe"}]}]})"});
    run.Options().seed = 1;
    return run;
}

// "line N ok" or "line N FAILED: actual @ t" for each expectation, in script order.
std::vector<std::string> Outcomes(const app::PlayResult& result) {
    std::vector<std::string> out;
    for (const auto& e : result.report.at("expectations")) {
        const std::string head = "line " + std::to_string(e.at("line").get<int>());
        // dump() keeps JSON quotes, so a text shows as "Go" with its quotes and a number without.
        // The time is cut to five characters: 1.000000 becomes 1.000, which gives three decimals
        // only below 10 s.
        out.push_back(e.at("ok").get<bool>()
                          ? head + " ok"
                          : head + " FAILED: " + e.at("actual").dump() + " @ " +
                                std::to_string(e.at("t").get<double>()).substr(0, 5));
    }
    return out;
}

TEST(PlayExpect, ComparisonsHoldOrFailWithTheActualValueAndTheRunExitsOne) {
    auto run = ProbeRun();
    const auto result = run.Run(
        "1 expect ExpectProbe.Speed == 1.5\n"
        "1 expect ExpectProbe.Speed != 2\n"
        "1 expect ExpectProbe.Frames >= 60\n"
        "1 expect ExpectProbe.Frames < 61\n"
        "1 expect ExpectProbe.Speed ~= 1.49 0.02\n"
        "1 expect ExpectProbe.Speed ~= 1.4 0.02\n"
        "1 expect ExpectProbe.Label == Go\n"
        "1 expect ExpectProbe.Label == \"\\\"Stop\\\"\"\n"
        "1 expect Probe.position == [0, 0, 0]\n");
    // A failed expectation does not stop the run or count as a script error: ran stays true, later
    // lines are still judged, and only the exit status becomes 1.
    ASSERT_TRUE(result.ran) << result.failure;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.failure, "2 of 9 expectations failed");
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{"line 1 ok", "line 2 ok", "line 3 ok", "line 4 ok",
                                        "line 5 ok", "line 6 FAILED: 1.5 @ 1.000", "line 7 ok",
                                        "line 8 FAILED: \"Go\" @ 1.000", "line 9 ok"}));
    const auto& failed = result.report.at("expectations").at(5);
    EXPECT_EQ(failed.at("text"), "ExpectProbe.Speed ~= 1.4 0.02");
}

TEST(PlayExpect, TheFailureLineNamesTheLineTheExpectationTheValueAndTheTime) {
    auto run = ProbeRun();
    const auto result = run.Run("# comment\n4.5 expect ExpectProbe.Speed == 1\n");
    std::ostringstream out;
    app::PrintPlayReport(result, false, out);
    EXPECT_NE(out.str().find("   4.500 main expect FAILED: line 2: ExpectProbe.Speed == 1, was "
                             "1.5 (at 4.500)\n"),
              std::string::npos)
        << out.str();
}

TEST(PlayExpect, WithinHoldsAtTheFirstFrameItIsTrueAndFailsAtItsDeadline) {
    auto run = ProbeRun();
    // Frames counts 60 a second from the first frame at t = 0.
    const auto result = run.Run(
        "0 expect ExpectProbe.Frames >= 30 within 1\n"
        "0 expect ExpectProbe.Frames >= 90 within 1\n"
        "0.5 call ExpectProbe.Warn\n"
        "2 expect ExpectProbe.Frames > 0 within 0.5\n");
    ASSERT_TRUE(result.ran) << result.failure;
    const auto& e = result.report.at("expectations");
    EXPECT_TRUE(e[0].at("ok"));
    EXPECT_NEAR(e[0].at("t").get<double>(), 29.0 / 60, 1e-9);  // the 30th frame
    // Frames reaches 90 at 89/60 s, about 1.483, which is past the deadline of 1 s.
    EXPECT_FALSE(e[1].at("ok"));
    EXPECT_DOUBLE_EQ(e[1].at("t").get<double>(), 1.0);
    EXPECT_EQ(e[1].at("actual"), 61);  // the frame at 1.0 was the last one looked at
    EXPECT_TRUE(e[2].at("ok"));
    EXPECT_DOUBLE_EQ(e[2].at("t").get<double>(), 2.0);  // true at its own time
}

TEST(PlayExpect, WithoutUntilTheRunGoesOnUntilEveryWithinIsDecidedAndNoLonger) {
    auto run = ProbeRun();
    // An hour's deadline: the run ends at the frame that decides it, not an hour later.
    const std::string script = "0 expect ExpectProbe.Frames >= 240 within 3600\n";
    // No end time is set for this first run. Frames reaches 240 at 239/60 s, about 3.983, and the
    // expectation is decided there.
    auto result = run.Run(script);
    EXPECT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_NEAR(result.report.at("expectations")[0].at("t").get<double>(), 239.0 / 60, 1e-9);
    run.Options().until = 2;
    result = run.Run(script + "3 expect ExpectProbe.Frames > 0\n");
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{
                  "line 1 FAILED: 121 @ 2.000",
                  "line 2 FAILED: \"not reached: the run ended at 2.000\" @ 2.000"}));
}

TEST(PlayExpect, LogErrorsAndGui) {
    auto run = ProbeRun();
    const auto result = run.Run(
        "0 expect no errors\n"
        "1 call ExpectProbe.Warn\n"
        "1 expect log warning \"low fuel: 3 units left\"\n"
        "1 expect log warning ~ \"fuel\"\n"
        "1 expect log warning ~fuel\n"
        "1 expect log info ~fuel\n"
        "1 expect gui Go\n"
        "1 expect gui Stop\n"
        "1 expect scene 0\n"
        "2 call ExpectProbe.Fail\n"
        "2 expect no errors\n");
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{"line 1 ok", "line 3 ok", "line 4 ok", "line 5 ok",
                                        "line 6 FAILED: [] @ 1.000", "line 7 ok",
                                        "line 8 FAILED: [\"Go\"] @ 1.000", "line 9 ok",
                                        "line 11 FAILED: [\"engine stalled\"] @ 2.000"}));
}

TEST(PlayExpect, SdkLinesLookPastThePreviousMatchSoThatTheyStateTheOrder) {
    auto run = PlayRun::FromSamples({"samples/scenes/ads.json"});
    const auto result = run.Run(
        "0.1 expect sdk ads initialize [\"sample-rewarded-unit\"]\n"
        "0.1 expect sdk ads interstitial.load [1]\n"
        "0.1 expect no sdk ads rewarded.show\n"
        "1 call RewardAdmob.ShowRewardAd\n"
        "1 expect sdk ads rewarded.show\n"
        "1 expect sdk ads rewarded.show\n"             // only one since the last match
        "1 expect sdk ads rewarded.load within 1.5\n"  // asked again once rewarded
        "3 expect no sdk ads rewarded.load\n"          // the match above moved the window
        "3 expect sdk ads initialize [\"another-unit\"]\n");
    EXPECT_EQ(Outcomes(result),
              (std::vector<std::string>{"line 1 ok", "line 2 ok", "line 3 ok", "line 5 ok",
                                        "line 6 FAILED: [] @ 1.000", "line 7 ok", "line 8 ok",
                                        "line 9 FAILED: [] @ 3.000"}));
}

TEST(PlayExpect, SpritesAreSetByNameAndTheMachinesStateIsReadable) {
    auto run = PlayRun::FromSamples({"samples/scenes/sprites.json"});
    // At time 0 the machine has not had its first frame, so its state is still null; by 0.1 it is
    // Idle. A sprite can be set by name or cleared with null.
    const auto result = run.Run(
        "0 expect Gem/StateMachine.state == null\n"
        "0.1 expect Gem/StateMachine.state == Idle\n"
        "1 set Gem/SpriteRenderer.sprite \"\\\"green\\\"\"\n"
        "1 expect Gem/SpriteRenderer.sprite == green\n"
        "2 set Gem/SpriteRenderer.sprite null\n"
        "2 expect Gem/SpriteRenderer.sprite == null\n"
        "3 set Gem/SpriteRenderer.sprite \"\\\"purple\\\"\"\n"
        "3 expect Gem/SpriteRenderer.sprite == null\n"
        "4 call Gem/StateMachine.GoTo Swap\n"
        "4 expect Gem/StateMachine.state == Swap\n"
        "4 watch Gem/StateMachine.state\n");
    // The unknown name purple is recorded as an error and the sprite reads null afterwards, but
    // the exit status stays 0: only expectations decide it here, and the script does not ask for
    // `no errors`.
    ASSERT_EQ(result.exitStatus, 0) << result.failure << result.report.dump(1);
    EXPECT_EQ(result.report.at("errors"),
              app::PlayReport::array({"no sprite named 'purple' in the scene's \"sprites\""}));
    EXPECT_EQ(support::LastValue(result.report, "Gem/StateMachine.state"), "Swap");
}

// The line has no time and no newline, which the test adds; mention is a part of the message that
// has to appear in the failure.
struct BadExpect {
    const char* name;
    const char* line;
    const char* mention;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const BadExpect& c, std::ostream* os) {
    *os << c.name;
}

// Some cases are well formed and fail only on their meaning: Gear is checked against the described
// fields, 1e9 is a valid number but too long a wait, and ordering is refused for a text on either
// side. The last one is a `set`, not an `expect`: the state can be read but not written, and the
// message points to GoTo.
const BadExpect kBadExpects[] = {
    {.name = "NoOperator", .line = "expect ExpectProbe.Speed", .mention = "usage"},
    {.name = "UnknownOperator", .line = "expect ExpectProbe.Speed =~ 1", .mention = "=~"},
    {.name = "OrderingATextField", .line = "expect ExpectProbe.Label < 3", .mention = "type"},
    {.name = "OrderingWithAText",
     .line = "expect ExpectProbe.Speed < \"\\\"a\\\"\"",
     .mention = "numbers"},
    {.name = "NearWithoutTolerance",
     .line = "expect ExpectProbe.Speed ~= 1",
     .mention = "TOLERANCE"},
    {.name = "ValueNotJsonForANumber",
     .line = "expect ExpectProbe.Speed == fast",
     .mention = "JSON"},
    {.name = "UnknownField", .line = "expect ExpectProbe.Gear == 1", .mention = "Gear"},
    {.name = "WithinNotANumber",
     .line = "expect ExpectProbe.Speed == 1 within soon",
     .mention = "soon"},
    {.name = "WithinOnNo", .line = "expect no errors within 1", .mention = "within"},
    {.name = "WithinLongerThanARun",
     .line = "expect ExpectProbe.Speed == 1 within 1e9",
     .mention = "more than a run may last"},
    {.name = "UnknownSdk", .line = "expect sdk billing buy", .mention = "billing"},
    {.name = "ArgsNotAnArray", .line = "expect sdk ads initialize 3", .mention = "array"},
    {.name = "UnknownLevel", .line = "expect log debug hello", .mention = "debug"},
    {.name = "NoWhat", .line = "expect no luck", .mention = "no errors"},
    {.name = "SetTheState", .line = "set StateMachine.state \"\\\"Idle\\\"\"", .mention = "GoTo"},
};

class PlayBadExpect : public testing::TestWithParam<BadExpect> {};

TEST_P(PlayBadExpect, ExitsWithTwoNamingTheLineBeforeAnythingRuns) {
    auto run = ProbeRun();
    // The bad line comes third, after a valid call and a blank line, so the message must count
    // blank lines. The call in front would run at time 0 if the script were not checked as a whole
    // first.
    const auto result =
        run.Run(std::string("0 call ExpectProbe.Fail\n\n3 ") + GetParam().line + "\n");
    EXPECT_FALSE(result.ran);
    EXPECT_EQ(result.exitStatus, 2);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(result.failure.rfind("script line 3: ", 0), 0u) << result.failure;
    EXPECT_NE(result.failure.find(GetParam().mention), std::string::npos) << result.failure;
}

// The generator turns each name into part of the test's name, so names in the table must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, PlayBadExpect, testing::ValuesIn(kBadExpects),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace xpromo
