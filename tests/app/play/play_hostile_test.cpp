// xpromo play against hostile input: deep nesting, huge times, files that are not files, text
// that is not UTF-8, times outside the clock, long runs, interrupts.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/play/play_report.h"
#include "tests/support/cli_run.h"
#include "tests/support/play_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/storage/settings.h"

namespace xpromo {
namespace {

using support::PlayRun;

// Logs once a frame (an error line while Length is negative), for runs whose report outgrows
// its limit.
class PlayChatter : public platform::Component {
public:
    // Doubles as the watched value and as a switch: a script that sets it to -1 turns the
    // following log lines from info into errors.
    float Length = 1.0f;
    // One record a frame makes the size of the log predictable: it equals the number of frames.
    void Update() override {
        if (Length < 0)
            Log().Error("tock");
        else
            Log().Info("tick");
    }
    static void Describe(platform::TypeInfo<PlayChatter>& t) {
        t.Name("PlayChatter").Field("Length", &PlayChatter::Length);
    }
};

const char* const kChatterScene = R"({"name": "chatter", "objects": [
  {"name": "Chatter", "components": [{"type": "PlayChatter"}]}]})";

// Registers the type first, since the scene refers to it by name. The tests set the frame rate and
// end time themselves.
PlayRun ChatterRun() {
    platform::Registry::Global().Add<PlayChatter>();
    return PlayRun({kChatterScene});
}

// Gives an empty string when the part is found. Comparing the result with "" therefore prints both
// texts on failure, where a plain true or false would show neither.
std::string Contains(const std::string& text, const std::string& part) {
    return text.find(part) == std::string::npos ? "'" + part + "' not in: " + text : "";
}

std::string Sample(const char* name) {
    return std::string(XPROMO_SOURCE_DIR) + "/samples/scenes/" + name;
}

TEST(PlayNesting, ADeepSceneIsRefusedNamingTheFile) {
    // Both texts are balanced, valid JSON, so nothing but their depth can be the reason for
    // refusing them. One nests bare arrays in the objects list, the other nests objects through
    // their children, where each level adds an array and an object.
    const std::string arrays =
        "{\"objects\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
    std::string children = "{\"name\":\"o\"";
    for (int i = 0; i < 30000; ++i)
        children += ",\"children\":[{\"name\":\"o\"";
    for (int i = 0; i < 30000; ++i)
        children += "}]";
    children += "}";
    for (const std::string& objects : {arrays, "{\"objects\":[" + children + "]}"}) {
        PlayRun run({objects});
        const auto result = run.Run("");
        // A scene that cannot be loaded ends with 1; the status 2 of the tests below is for a bad
        // script or option.
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(Contains(result.failure, "nested too deeply"), "");
        EXPECT_EQ(Contains(result.failure, "scene0.json"), "");
    }
}

TEST(PlayNesting, ADeepSetOrExpectValueIsABadScriptLine) {
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // Both commands take a JSON value and must apply the same depth limit to it. The field is a
    // valid one, so the refusal is about the value alone.
    for (const char* command : {"set PlayChatter.Length", "expect PlayChatter.Length =="}) {
        auto run = ChatterRun();
        const auto result = run.Run(fmt::format("1 {} {}\n", command, deep));
        EXPECT_EQ(result.exitStatus, 2) << command;
        EXPECT_EQ(Contains(result.failure, "script line 1: the value is nested too deeply"), "");
    }
}

TEST(PlayBounds, ATimePastTheLimitIsABadScriptLine) {
    auto run = ChatterRun();
    // 1e308 still fits in a double, so it parses as a number and has to be caught by the range
    // check.
    const auto result = run.Run("0 pause\n\n1e308 pause\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(Contains(result.failure, "script line 3:"), "");
    EXPECT_EQ(Contains(result.failure, "1e308"), "");
}

TEST(PlayBounds, ALongRunKeepsTheFirstRecordsAndCountsTheRest) {
    auto run = ChatterRun();
    run.Options().fps = 1000;
    // At 1000 frames a second this is 100.5 s for a limit of 100000 records, so about 500 log
    // lines go past the limit. Raising the frame rate keeps the simulated time short.
    run.Options().until = (app::kKeptReportRecords + 500) / 1000.0;
    // An expectation decided past the limit still has its line and its result.
    const auto result =
        run.Run(fmt::format("0 watch PlayChatter.Length\n{} expect "
                            "PlayChatter.Length == 1\n",
                            *run.Options().until - 0.1));
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    // The extra line is the expectation's own. It is decided at 100.4 s, when the timeline is
    // already full, and must still come last.
    EXPECT_EQ(result.timeline.size(), app::kKeptReportRecords + 1);
    EXPECT_EQ(Contains(result.timeline.back(), "expect ok: line 2"), "");
    EXPECT_EQ(result.report.at("expectations").size(), 1u);
    // The bound is loose on purpose of order: about 500 are dropped, and the test does not depend
    // on the exact frame at which the run ends.
    EXPECT_GT(result.droppedLines, 400u);
    EXPECT_EQ(result.report.at("log").size(), app::kKeptReportRecords);
    EXPECT_GT(result.report.at("dropped").at("log").get<std::size_t>(), 400u);
    std::ostringstream text;
    app::PrintPlayReport(result, false, text);
    EXPECT_EQ(Contains(text.str(), "more lines not kept: a report keeps the first 100000"), "");
    // The watched value is still read at the end.
    EXPECT_EQ(result.finals.at(0).second, nlohmann::json(1.0));
}

TEST(PlayBounds, ARunWhoseRecordsNobodyReadsCountsThemAndPrintsTheSameQuietReport) {
    // Without expectations nothing is kept; with one, the engine keeps what it looks at.
    for (const std::string expectation : {"", "1.5 expect log info tick\n"}) {
        const std::string script = "0 watch PlayChatter.Length\n" + expectation;
        // Indexed by the keep flag: quiet[1] is the report with records kept, quiet[0] the one
        // without.
        std::string quiet[2];
        for (const bool keep : {true, false}) {
            auto run = ChatterRun();
            run.Options().fps = 1000;
            run.Options().until = 2;
            run.Options().keepRecords = keep;
            const auto result = run.Run(script);
            ASSERT_EQ(result.exitStatus, 0) << result.failure;
            std::ostringstream text;
            app::PrintPlayReport(result, true, text);
            quiet[keep] = text.str();
            if (keep)
                continue;
            // Frames at 0 and at 2 s both count, so 2 s at 1000 a second give 2001 log lines. A
            // single log expectation is enough to keep them all.
            EXPECT_EQ(result.report.at("log").size(), expectation.empty() ? 0u : 2001u);
            EXPECT_TRUE(result.report.at("fields").empty());
            // Only the expectation's own line.
            EXPECT_EQ(result.timeline.size(), expectation.empty() ? 0u : 1u);
            EXPECT_GT(result.droppedLines, 2000u);
        }
        EXPECT_EQ(quiet[0], quiet[1]);
        // The final value is printed although the list of field records is empty, so it cannot be
        // taken from those records.
        EXPECT_EQ(quiet[0], "  PlayChatter.Length = 1.0\n");
    }
}

TEST(PlayBounds, RecordsPastTheLimitAreNotMistakenForAbsent) {
    auto run = ChatterRun();
    run.Options().fps = 1000;
    run.Options().until = (app::kKeptReportRecords + 500) / 1000.0;
    // This is 100.3 s, when more than 100000 lines have been logged. The errors that begin here
    // are therefore all past the limit, and the two expectations follow 0.1 s later.
    const double late = *run.Options().until - 0.2;
    const auto result =
        run.Run(fmt::format("{} set PlayChatter.Length -1\n"
                            "{} expect no errors\n"
                            "{} expect log info ~tick\n",
                            late, late + 0.1, late + 0.1));
    ASSERT_EQ(result.exitStatus, 1) << result.failure;
    const auto& expectations = result.report.at("expectations");
    ASSERT_EQ(expectations.size(), 2u);
    // The kept records hold no error, yet `no errors` must fail, because errors were counted after
    // the limit. Its actual value is a sentence, as there are no kept lines to list.
    EXPECT_FALSE(expectations[0].at("ok").get<bool>());
    EXPECT_EQ(Contains(expectations[0].at("actual").get<std::string>(),
                       "error lines past the report's first 100000 records"),
              "");
    // The info lines from the start of the run are among the kept records, so this one can still
    // be answered.
    EXPECT_TRUE(expectations[1].at("ok").get<bool>());
}

TEST(PlayBounds, ScenesThatAreNotRegularFilesAreRefusedAtOnce) {
    support::TempFolder folder;
    const auto fifo = folder.Path() / "scene.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading either would not end: opening a FIFO waits for a writer, and /dev/zero has no end.
    // The kind of file has to be checked before it is read.
    for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
        const auto r = apptest::RunXpromo({"play", path, "--until", "0"});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(Contains(r.err, "not a regular file"), "") << path;
    }
}

TEST(PlayBounds, StandardInputHasTheFileLimit) {
    // 17 MiB against a limit of 16 MiB, which is 16777216 bytes. The input is nothing but blank
    // lines, so only its size can be at fault.
    std::istringstream big(std::string(17 * 1024 * 1024, '\n'));
    std::streambuf* const cin = std::cin.rdbuf(big.rdbuf());
    const auto r = apptest::RunXpromo({"play", Sample("ads.json"), "--script", "-"});
    // Has to be put back before big goes out of scope, or std::cin would be left with a destroyed
    // buffer for later tests.
    std::cin.rdbuf(cin);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Contains(r.err, "standard input holds more than the 16777216-byte limit"), "");
}

TEST(PlayWatch, AWatchFindsItsTargetAgainAfterItWent) {
    const char* first = R"({"name": "a", "objects": [{"name": "Box", "position": [1, 2, 3]}]})";
    const char* second = R"({"name": "b", "objects": [{"name": "Box", "position": [4, 5, 6]}]})";
    PlayRun run({first, second});
    // The scene change at 1 s removes the watched Box and brings another of the same name. The
    // watch must look it up by name again and not hold on to the first object.
    const auto result = run.Run("0 watch Box.position\n1 scene 1\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    const auto& fields = result.report.at("fields");
    // Two entries for many frames: the value is recorded when it changes, once for each scene
    // here.
    ASSERT_EQ(fields.size(), 2u) << fields.dump();
    EXPECT_EQ(fields[1].at("value"), nlohmann::json::array({4, 5, 6}));
    EXPECT_EQ(result.finals.at(0).second, nlohmann::json::array({4, 5, 6}));
}

TEST(PlayClock, TimesOutsideTheClockAreRefusedAsUsageOrScriptErrors) {
    auto run = ChatterRun();
    run.Options().now = "2263-01-01T00:00:00";
    auto result = run.Run("");
    EXPECT_EQ(result.exitStatus, 2);
    // Both kinds of mistake end with 2, so this flag is what tells a bad option from a bad script
    // line.
    EXPECT_FALSE(result.scriptFault);
    EXPECT_EQ(Contains(result.failure, "--now"), "");

    // Cleared so that the next run can fail only on its script.
    run.Options().now.reset();
    result = run.Run("1 clock 1600-01-01T00:00:00\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.scriptFault);
    EXPECT_EQ(Contains(result.failure, "script line 1:"), "");

    const auto cli =
        apptest::RunXpromo({"play", Sample("ads.json"), "--now", "2263-01-01T00:00:00"});
    EXPECT_EQ(cli.status, 2);
    EXPECT_EQ(Contains(cli.err, "xpromo: error: --now"), "");
}

TEST(PlayText, BytesThatAreNotUtf8NeverStopTheReport) {
    support::TempFolder folder;
    const auto script = folder.Path() / "ghost.play";
    // Binary mode writes the bytes as given. 0xff cannot occur in UTF-8, and the JSON library by
    // default throws when it has to print such a string.
    std::ofstream(script, std::ios::binary) << "0 call Gh\xffost/RewardAdmob.RequestAd\n";
    const auto json = apptest::RunXpromo(
        {"play", Sample("ads.json"), "--script", script.string(), "--json", "--until", "1"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    // The bad byte comes out as the three bytes EF BF BD, the replacement character U+FFFD, and
    // the text around it is unchanged.
    EXPECT_EQ(Contains(report.at("errors").at(0).get<std::string>(), "Gh\xEF\xBF\xBDost"), "");

    // A stored user id with such a byte still reaches the marketing SDK, and the report is out.
    const auto data = folder.Path() / "data";
    std::filesystem::create_directories(data);
    // The settings object is a temporary, so it is destroyed at the end of this statement, before
    // the run uses the same file.
    host::SqliteSettings(data / "settings.sqlite").SetString("marketing.user_id", "u\xff");
    const auto marketing = apptest::RunXpromo(
        {"play", Sample("marketing.json"), "--data", data.string(), "--until", "1"});
    ASSERT_EQ(marketing.status, 0) << marketing.err;
    EXPECT_EQ(Contains(marketing.out, "marketing set_user_id [\"u\xEF\xBF\xBD\"]"), "");
    EXPECT_EQ(Contains(marketing.out, "marketing live_ops_init"), "");
}

// An entry gives only what it needs: args and script default to empty, and an empty script means
// that no --script is passed.
struct SmallCase {
    const char* name;
    std::vector<std::string> args = {};  // after "play SCENE"
    std::string script = {};             // written to a file and passed with --script
    int status;
    const char* mention;  // in stdout for status 0, else in stderr
};

void PrintTo(const SmallCase& c, std::ostream* os) {
    *os << c.name;
}

// The byte order mark is a literal of its own because a hex escape takes every hex digit that
// follows and would swallow the 0. The text with a NUL passes its length, 35, since construction
// from a plain pointer would stop at the NUL. The two seeds are 2^64, one too many, and 2^64 - 1,
// the largest that fits. In the `within` case the start time is accepted and only the added 1000 s
// is refused.
const SmallCase kSmall[] = {
    {.name = "ByteOrderMarkSkipped",
     .script = "\xEF\xBB\xBF"
               "0 ads fill none\n",
     .status = 0,
     .mention = "seed"},
    {.name = "ControlBytesEscaped",
     .script = std::string("0 call Ghost\x01/RewardAdmob.RequestAd\n"),
     .status = 0,
     .mention = "Ghost\\x01/RewardAdmob.RequestAd: there is no such component"},
    {.name = "NulEscaped",
     .script = std::string("0 call Gh\0st/RewardAdmob.RequestAd\n", 35),
     .status = 0,
     .mention = "Gh\\x00st/RewardAdmob.RequestAd: there is no such component"},
    {.name = "MarketingPrefixOnce",
     .script = "0 marketing\n",
     .status = 2,
     .mention = "script line 1: marketing: a callback kind comes first"},
    {.name = "SeedPastSixtyFourBits",
     .args = {"--seed", "18446744073709551616"},
     .status = 2,
     .mention = "--seed"},
    {.name = "SeedAtSixtyFourBits",
     .args = {"--seed", "18446744073709551615"},
     .status = 0,
     .mention = "seed 18446744073709551615"},
    {.name = "UntilNotANumber", .args = {"--until", "nan"}, .status = 2, .mention = "--until"},
    {.name = "WithinPastTheLongestRun",
     .script = "31622000 expect screen.sleep_timeout == 5 within 1000\n",
     .status = 2,
     .mention = "script line 1: within 1000 s is more than a run may last"},
    {.name = "SetOfTheWrongTypeNamesItsLine",
     .script = "0 set RewardAdmob.And_R 5\n",
     .status = 0,
     .mention = "script line 1: set RewardAdmob.And_R: "},
};

class PlaySmall : public testing::TestWithParam<SmallCase> {};

// Runs one table entry through the command line, so option parsing, exit status and the choice of
// output stream are tested together.
TEST_P(PlaySmall, GivesTheStatusAndSaysSo) {
    const SmallCase& c = GetParam();
    support::TempFolder folder;
    std::vector<std::string> args = {"play", Sample("ads.json"), "--until", "1"};
    if (!c.script.empty()) {
        const auto script = folder.Path() / "s.play";
        std::ofstream(script, std::ios::binary) << c.script;
        args.insert(args.end(), {"--script", script.string()});
    }
    // Added last, so the case with a bad --until comes after the default of 1 and must be refused
    // even though a good value was given first.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = apptest::RunXpromo(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A run that goes through prints its report on standard output, including errors met on the
    // way; a refusal goes to standard error.
    EXPECT_EQ(Contains(c.status == 0 ? r.out : r.err, c.mention), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaySmall, testing::ValuesIn(kSmall),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(PlayAds, TheLastInterstitialWhenNoneWasCreatedSaysSo) {
    PlayRun run({R"({"name": "empty"})"});
    // The word last refers to the newest interstitial, and a scene without objects never creates
    // one. The run records an error and goes on, so the status is still 0.
    const auto result = run.Run("0 ads interstitial last loaded\n");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_EQ(result.report.at("errors"),
              nlohmann::json::array({"ads: there is no last interstitial (none was created)"}));
}

// Sets TMPDIR for the children started while it lives.
class ScopedTmpDir {
public:
    // Copies the old value before setting the new one, because setenv may invalidate the pointer
    // from getenv. The environment belongs to the whole process, so two of these should only be
    // nested, not overlapped.
    explicit ScopedTmpDir(const std::filesystem::path& dir) {
        if (const char* old = ::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    // A variable that was not set before is removed again, which differs from leaving it set to an
    // empty string.
    ~ScopedTmpDir() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set at all.
    std::optional<std::string> old_;
};

TEST(PlayInterrupt, SigtermAndCtrlCRemoveTheTemporaryDataFolder) {
    for (int signal : {SIGTERM, SIGINT}) {
        support::TempFolder tmp;
        // The lambda limits the changed TMPDIR to the start of the child, which keeps its own copy
        // of the environment. The end time is far off, so only the signal can end the run within
        // the test.
        apptest::Subprocess play = [&] {
            ScopedTmpDir scoped(tmp.Path());
            return apptest::Subprocess({apptest::XpromoBinary().string(), "play",
                                        Sample("marketing.json"), "--until", "1000000"});
        }();
        // The run has begun once its first report line is out... which comes at the end; wait
        // for the data folder instead.
        bool made = false;
        // Waits up to 5 s, in 500 steps of 10 ms, and stops at the first entry in the folder.
        for (int i = 0; i < 500 && !made; ++i) {
            made = !std::filesystem::is_empty(tmp.Path());
            if (!made)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(made);
        // The folder appears early in the run; the extra time lets the child get further before
        // the signal arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        play.Signal(signal);
        // The usual shell convention for a program ended by a signal: 143 for SIGTERM, which is
        // 15, and 130 for SIGINT, which is 2.
        EXPECT_EQ(play.Wait(10), 128 + signal);
        // The streamed message is evaluated only on failure, when the folder has at least one
        // entry; on an empty folder the iterator could not be dereferenced.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()))
            << std::filesystem::directory_iterator(tmp.Path())->path();
    }
}

}  // namespace
}  // namespace xpromo
