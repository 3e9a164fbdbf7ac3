// xpromo play: the script, the order in which its lines run, watches, presses and taps, the
// data folder across runs and the wall clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <ostream>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/play_run.h"
#include "tests/support/scoped_zone.h"

namespace xpromo {
namespace {

using support::LogTexts;
using support::PlayRun;

// The component that the scripts act on. All it does shows up in the report: callbacks and
// operations write log lines, Count changes by itself so that a watch has something to record, and
// the two buttons give presses and taps a target.
class PlayProbe : public platform::Component {
public:
    int Count = 0;
    std::string Label = "Go";

    void Awake() override {
        Log().Info("awake");
        // Logged on waking, so a run tells what an earlier one left in its data folder before any
        // script line can change it.
        Log().Info(fmt::format("stored bumps = {}", Settings().GetInt("probe.bumps")));
    }
    void Start() override { Log().Info("start"); }
    void Update() override {
        // The counter is raised before the test, so Count first steps in the 30th update. The
        // first frame is at 0 s, which puts that step at 29/60 s, not 30/60.
        if (++frames_ % 30 == 0)
            ++Count;
    }
    void OnGui() override {
        // Both buttons draw the same label, one over y 0 to 50 and one over y 100 to 150. A press
        // by label goes to the first one drawn; only a tap at a point can pick the second.
        if (Gui().Button({0, 0, 100, 50}, Label))
            Log().Info("pressed first");
        if (Gui().Button({0, 100, 100, 50}, Label))
            Log().Info("pressed second");
    }
    void Mark() { Log().Info("mark"); }
    void Say(const std::string& text) { Log().Info("say " + text); }
    // Reads, adds one and stores again, so two calls on an empty store leave 2.
    void Bump() { Settings().SetInt("probe.bumps", Settings().GetInt("probe.bumps") + 1); }
    // Needs no body: it is there to be registered as private, so that a script calling it is
    // refused.
    void Hidden() {}
    // The wall clock's local time, to the second.
    void Clock() {
        const auto ticks = Wall().LocalNow();
        // The cast to seconds drops any fraction, so a time between two seconds prints as the
        // earlier one.
        const time_t t =
            static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(ticks).count());
        tm fields{};
        gmtime_r(&t, &fields);  // local ticks count like UTC ones from the epoch
        // The format gives 19 characters and the closing zero, which fit with room to spare.
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
        Log().Info(std::string("clock ") + text);
    }

    // The names given here are the ones scripts use, as in "call PlayProbe.Mark" or "watch
    // PlayProbe.Count". A member left out is unknown to a script, while Hidden is known but
    // refused as private, with a message of its own.
    static void Describe(platform::TypeInfo<PlayProbe>& t) {
        t.Name("PlayProbe")
            .Field("Count", &PlayProbe::Count)
            .Field("Label", &PlayProbe::Label)
            .Operation("Mark", &PlayProbe::Mark)
            .Operation("Say", &PlayProbe::Say)
            .Operation("Bump", &PlayProbe::Bump)
            .Operation("Clock", &PlayProbe::Clock)
            .Operation("Hidden", &PlayProbe::Hidden, platform::Access::Private);
    }

private:
    int frames_ = 0;
};

// The object's name matters as well as the class: scripts address the component as Probe/PlayProbe
// and the object's place as Probe.position. No fields are set, so Count starts at 0 and Label at
// "Go".
const char* const kProbeScene = R"({"name": "probe", "objects": [
  {"name": "Probe", "components": [{"type": "PlayProbe"}]}]})";

// Registers the class first, because the scene names it by type. A test that makes several runs
// calls this several times, so the same class is added again within one process.
PlayRun PlayProbeRun() {
    platform::Registry::Global().Add<PlayProbe>();
    return PlayRun({kProbeScene});
}

// Texts of the log records at time t.
std::vector<std::string> TextsAt(const app::PlayReport& report, double t) {
    std::vector<std::string> out;
    for (const auto& r : report.at("log")) {
        // Times come back as floating-point numbers. The tolerance absorbs rounding yet is far
        // smaller than a frame of 1/60 s, so records of neighbouring frames don't mix.
        if (std::abs(r.at("t").get<double>() - t) < 1e-9)
            out.push_back(r.at("text").get<std::string>());
    }
    return out;
}

TEST(PlayOrder, ALineAtZeroRunsBetweenWakeAndStartAndEqualTimesRunInFileOrder) {
    auto run = PlayProbeRun();
    // The argument b stands before a at the same time, so a sort by text, or one that does not
    // keep equal times in order, would show.
    const auto result = run.Run(
        "0 call PlayProbe.Mark\n"
        "1.5 call PlayProbe.Say b\n"
        "1.5 call PlayProbe.Say a\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    // The whole list is compared, so a callback or line that logs once too often fails as well.
    EXPECT_EQ(
        LogTexts(result.report),
        (std::vector<std::string>{"awake", "stored bumps = 0", "mark", "start", "say b", "say a"}));
    EXPECT_EQ(TextsAt(result.report, 1.5), (std::vector<std::string>{"say b", "say a"}));
}

TEST(PlayScript, FieldsAreQuotedEscapedOrNull) {
    auto run = PlayProbeRun();
    const auto result = run.Run(
        "# a comment line, then a blank one\n"
        "\n"
        "1 call PlayProbe.Say \"two words \\\"quoted\\\" \\\\ end\"   # trailing comment\n"
        "2 call PlayProbe.Say null\n"
        "3 call PlayProbe.Say \"null\"\n"
        "4\tcall\tPlayProbe.Say\ttabbed\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    // A bare null arrives as an empty text, hence "say " with nothing after it, while the quoted
    // one arrives as the word null.
    EXPECT_TRUE(support::HasLinesInOrder(
        LogTexts(result.report),
        {"say two words \"quoted\" \\ end", "say ", "say null", "say tabbed"}));
}

// A script that play must refuse, with the line it has to blame and a piece of text that the
// message must contain.
struct BadScript {
    const char* name;
    const char* script;
    int line;
    const char* mention;
};

// A failing case names itself in the first line of its message.
void PrintTo(const BadScript& c, std::ostream* os) {
    *os << c.name;
}

// Many cases are near misses of a valid line. Stop without JSON quotes is no JSON value,
// 2026-02-30 has the right shape but is no real day, and "scene 1" fails because PlayProbeRun
// passes a single scene. The name also becomes part of the test's name, so it has to be unique and
// made of letters and digits.
const BadScript kBadScripts[] = {
    {.name = "TimeBeforeThePreviousLine",
     .script = "2 call PlayProbe.Mark\n1 call PlayProbe.Mark\n",
     .line = 2,
     .mention = "in order of time"},
    {.name = "TimeNotANumber",
     .script = "soon call PlayProbe.Mark\n",
     .line = 1,
     .mention = "soon"},
    {.name = "NegativeTime", .script = "-1 call PlayProbe.Mark\n", .line = 1, .mention = "-1"},
    {.name = "UnknownCommand", .script = "\n\n1 jump\n", .line = 3, .mention = "jump"},
    {.name = "UnknownClass", .script = "1 call Nobody.Mark\n", .line = 1, .mention = "Nobody"},
    {.name = "UnknownOperation", .script = "1 call PlayProbe.Fly\n", .line = 1, .mention = "Fly"},
    {.name = "PrivateOperation",
     .script = "1 call PlayProbe.Hidden\n",
     .line = 1,
     .mention = "private"},
    {.name = "ArgumentForAnOperationWithout",
     .script = "1 call PlayProbe.Mark x\n",
     .line = 1,
     .mention = "takes no argument"},
    {.name = "UnknownField", .script = "1 watch PlayProbe.Speed\n", .line = 1, .mention = "Speed"},
    {.name = "ValueNotJson",
     .script = "1 set PlayProbe.Label Stop\n",
     .line = 1,
     .mention = "JSON"},
    {.name = "QuoteNotClosed", .script = "1 press \"Go\n", .line = 1, .mention = "not closed"},
    {.name = "SceneNotInTheList", .script = "1 scene 1\n", .line = 1, .mention = "no scene 1"},
    {.name = "ClockDayOutOfRange",
     .script = "1 clock 2026-02-30T10:00:00\n",
     .line = 1,
     .mention = "2026-02-30"},
    {.name = "FocusNeitherOnNorOff", .script = "1 focus maybe\n", .line = 1, .mention = "on|off"},
    {.name = "AdsFillUnknown",
     .script = "1 ads fill sometimes\n",
     .line = 1,
     .mention = "sometimes"},
    {.name = "PositionSet",
     .script = "1 set Probe.position [1,2,3]\n",
     .line = 1,
     .mention = "watched"},
};

class PlayBadScript : public testing::TestWithParam<BadScript> {};

TEST_P(PlayBadScript, ExitsWithTwoNamingTheLine) {
    const BadScript& c = GetParam();
    auto run = PlayProbeRun();
    const auto result = run.Run(c.script);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.failure.find(fmt::format("script line {}:", c.line)), std::string::npos)
        << result.failure;
    // Checked besides the line number, so that a script refused for some other reason on the same
    // line does not pass.
    EXPECT_NE(result.failure.find(c.mention), std::string::npos) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayBadScript, testing::ValuesIn(kBadScripts),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(PlayScript, ATargetMissingWhenItsLineRunsIsAnErrorLineAndTheRunGoesOn) {
    auto run = PlayProbeRun();
    // The class PlayProbe exists, so the script is accepted; whether an object Elsewhere holds one
    // is looked up only when the line is due. That is why the run ends with 0 and the fault
    // appears under errors, unlike the scripts refused with 2.
    const auto result = run.Run(
        "1 call Elsewhere/PlayProbe.Mark\n"
        "2 call Probe/PlayProbe.Mark\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    ASSERT_EQ(result.report.at("errors").size(), 1u);
    EXPECT_EQ(result.report.at("errors")[0],
              "script line 1: Elsewhere/PlayProbe.Mark: there is no such component in the loaded "
              "scene");
    EXPECT_EQ(TextsAt(result.report, 2.0), (std::vector<std::string>{"mark"}));
}

TEST(PlayWatch, RecordsTheValueWhenWatchedAndThenOnlyWhenItChanges) {
    auto run = PlayProbeRun();
    // Ends the run after the step at 119/60 s (about 1.98) and before the next one at 149/60 s
    // (about 2.48), so 12 is the last value.
    run.Options().until = 2.2;
    // The first record comes from the watch itself, at 0 with no change yet. The set replaces 2 by
    // 10, and the component goes on counting from there: 11 at 89/60 s, 12 at 119/60 s.
    const auto result = run.Run("0 watch PlayProbe.Count\n1.2 set PlayProbe.Count 10\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    std::vector<std::pair<double, int>> seen;
    for (const auto& f : result.report.at("fields"))
        seen.emplace_back(f.at("t").get<double>(), f.at("value").get<int>());
    // Frames at 60 a second: the count steps every 30th frame, the set lands between frames.
    const std::vector<std::pair<double, int>> expected = {
        {0.0, 0}, {29 / 60.0, 1}, {59 / 60.0, 2}, {1.2, 10}, {89 / 60.0, 11}, {119 / 60.0, 12}};
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(seen.size(), expected.size()) << result.report.at("fields").dump();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i].first, expected[i].first, 1e-9) << i;
        EXPECT_EQ(seen[i].second, expected[i].second) << i;
    }
    // The final value of the one watched field has to agree with the last change recorded.
    EXPECT_EQ(result.finals.at(0).second, nlohmann::json(12));
}

TEST(PlayGui, PressAndTapReachTheirButtonInTheNextPassOnly) {
    auto run = PlayProbeRun();
    // The tap at x 10, y 120 lies inside the second button only. "Stop" is pressed at 3, while
    // both buttons still say Go, and the label changes only at 3.5. The set value is quoted twice:
    // the outer quotes are the script's, the escaped inner ones make it a JSON string.
    const auto result = run.Run(
        "1 press Go\n"
        "2 tap 10 120\n"
        "3 press Stop\n"
        "3.5 set PlayProbe.Label \"\\\"Stop\\\"\"\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    std::vector<std::pair<double, std::string>> presses;
    for (const auto& r : result.report.at("log")) {
        const std::string text = r.at("text");
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        if (text.rfind("pressed", 0) == 0)
            presses.emplace_back(r.at("t").get<double>(), text);
    }
    // The pass of the first frame at or after the line; a press for a label not drawn then is
    // dropped, not kept for the button drawn later.
    ASSERT_EQ(presses.size(), 2u) << result.report.at("log").dump();
    EXPECT_EQ(presses[0], std::make_pair(1.0, std::string("pressed first")));
    EXPECT_EQ(presses[1], std::make_pair(2.0, std::string("pressed second")));
    // Both buttons are listed with the label set at 3.5, so this reflects the drawing after the
    // last line and not an earlier pass.
    const auto& gui = result.report.at("gui");
    ASSERT_EQ(gui.size(), 2u);
    EXPECT_EQ(gui[1],
              app::PlayReport({{"label", "Stop"}, {"x", 0}, {"y", 100}, {"w", 100}, {"h", 50}}));
}

TEST(PlayData, ASecondRunOnTheSameDataFolderSeesWhatTheFirstStored) {
    // Declared before the runs that use it, so it is destroyed after them.
    support::TempFolder data;
    auto first = PlayProbeRun();
    first.Options().dataFolder = data.Path();
    // The first run has to be finished before the second starts, as the second reads the stored
    // value while waking.
    ASSERT_EQ(first.Run("1 call PlayProbe.Bump\n2 call PlayProbe.Bump\n").exitStatus, 0);
    auto second = PlayProbeRun();
    second.Options().dataFolder = data.Path();
    // An empty script is enough: the stored count is logged on waking.
    const auto result = second.Run("");
    EXPECT_TRUE(support::HasLinesInOrder(LogTexts(result.report), {"stored bumps = 2"}));
    // Without a data folder every run starts empty.
    auto fresh = PlayProbeRun();
    EXPECT_TRUE(support::HasLinesInOrder(LogTexts(fresh.Run("").report), {"stored bumps = 0"}));
}

TEST(PlayWallClock, MovesWithVirtualTimeAcrossADaylightSavingChange) {
    // Fixes the zone, so the result does not depend on the machine's own setting.
    support::ScopedZone zone("Europe/Berlin");
    auto run = PlayProbeRun();
    // Thirty seconds before the change. Sixty seconds of virtual time later it is 30 seconds past
    // it, which reads 03:00:30 and not 02:00:30. The clock set at 61 then moves on by one second
    // until the call at 62.
    run.Options().now = "2026-03-29T01:59:30";
    const auto result = run.Run(
        "0 call PlayProbe.Clock\n"
        "60 call PlayProbe.Clock\n"
        "61 clock 2026-07-01T12:00:00\n"
        "62 call PlayProbe.Clock\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    // Clocks go from 02:00 to 03:00 that night.
    EXPECT_TRUE(support::HasLinesInOrder(
        LogTexts(result.report),
        {"clock 2026-03-29 01:59:30", "clock 2026-03-29 03:00:30", "clock 2026-07-01 12:00:01"}));
}

TEST(PlayWallClock, ATimeTheZoneSkipsIsRefused) {
    support::ScopedZone zone("Europe/Berlin");
    auto run = PlayProbeRun();
    // On this night Berlin goes from 02:00 straight to 03:00, so 02:30 never occurs. It is refused
    // with the option named, not moved to a neighbouring time.
    run.Options().now = "2026-03-29T02:30:00";
    const auto result = run.Run("");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.failure.find("--now"), std::string::npos) << result.failure;
}

TEST(PlayCommand, ReportsTextOrJsonAndExitsOneForAnUnreadableScene) {
    const std::string ads = std::string(XPROMO_SOURCE_DIR) + "/samples/scenes/ads.json";
    const auto text = apptest::RunXpromo({"play", ads, "--until", "1", "--seed", "7"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The seed is passed in, so the first line of the output is known exactly; the search at
    // position 0 demands that the output begins with it.
    EXPECT_EQ(text.out.rfind("seed 7\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("   0.000 main ads initialize [\"sample-rewarded-unit\"]"),
              std::string::npos)
        << text.out;

    const auto json = apptest::RunXpromo({"play", ads, "--until", "1", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    for (const char* key : {"seed", "scene", "log", "sdk", "fields", "errors", "gui", "screen"})
        EXPECT_TRUE(report.contains(key)) << key;

    support::TempFolder folder;
    const auto broken = folder.Path() / "broken.json";
    // The temporary stream is closed at the end of this statement, so the cut-off JSON is on disk
    // before play starts.
    std::ofstream(broken) << "{\"objects\": [";
    const auto bad = apptest::RunXpromo({"play", broken.string()});
    // A scene that is there but cannot be parsed gives 1; bad scripts and a scene found nowhere
    // give 2.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("broken.json"), std::string::npos) << bad.err;
}

// The README's examples name the samples by their path in the source tree; from any other
// folder play finds them below the samples folder and says so. A file of that name in the
// current folder comes first.
TEST(PlaySamples, ARelativeSceneMissingHereIsTakenFromTheSamplesFolder) {
    support::TempFolder temp;
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process and is inherited by the commands started
    // below, which is how they come to run away from the source tree.
    std::filesystem::current_path(temp.Path());
    const apptest::CliRun found =
        apptest::RunXpromo({"play", "samples/scenes/ads.json", "--until", "0.1", "--seed", "1"});
    const apptest::CliRun missing = apptest::RunXpromo({"play", "samples/scenes/nothing.json"});
    std::filesystem::create_directories(temp / "samples/scenes");
    // Has the same relative name as the sample but no objects. If play still took the sample, "ads
    // initialize" would turn up in the output.
    std::ofstream(temp / "samples/scenes/ads.json") << "{\"objects\": []}";
    const apptest::CliRun local =
        apptest::RunXpromo({"play", "samples/scenes/ads.json", "--until", "0.1", "--json"});
    // Put back before the first check, so that no failing check can leave later tests in the
    // temporary folder.
    std::filesystem::current_path(before);

    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("ads initialize"), std::string::npos) << found.out;
    EXPECT_NE(found.err.find("play: samples/scenes/ads.json is not in the current folder; using "),
              std::string::npos)
        << found.err;
    EXPECT_NE(found.err.find("samples/scenes/ads.json\n"), std::string::npos) << found.err;
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nor in the samples folder"), std::string::npos) << missing.err;
    EXPECT_EQ(local.status, 0) << local.err;
    // With the file found in the current folder there is no fallback, so the notice must not be
    // printed either.
    EXPECT_EQ(local.err, "");
    EXPECT_EQ(local.out.find("ads initialize"), std::string::npos);
}

}  // namespace
}  // namespace xpromo
