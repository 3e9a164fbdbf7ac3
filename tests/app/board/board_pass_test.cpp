// Whole board passes through the pass function and the command: outcomes, summary, stderr, taps.
#include "app/board/board_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/board/data_folder.h"
#include "app/board/summary.h"
#include "app/cli.h"
#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/net/content_server.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using host::ContentFault;
using nlohmann::json;

const fs::path kContent = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";

class BoardPass : public ::testing::Test {
protected:
    app::BoardPassOptions Options() const {
        app::BoardPassOptions o;
        o.dataFolder = temp_ / "data";
        o.outFolder = temp_ / "out";
        o.timeoutSeconds = 8;
        return o;
    }
    apptest::TempDir temp_;
};

void ExpectPreview(const fs::path& path, int width, int height) {
    SCOPED_TRACE(path.string());
    ASSERT_FALSE(path.empty());
    const std::vector<std::uint8_t> bytes = host::ReadFileBytes(path);
    std::string error;
    const auto image = host::DecodeImage(bytes, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
}

// Slot 0 shows the featured entry, the others the rest of the selection in some order, and
// both panels agree slot by slot.
void ExpectLaidOut(const app::BoardPassResult& r, const std::string& base) {
    ASSERT_EQ(r.selection.size(), 9u);
    EXPECT_EQ(r.selection[0], 0);
    ASSERT_EQ(r.portrait.size(), 9u);
    ASSERT_EQ(r.landscape.size(), 9u);
    std::multiset<int> shown;
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const app::SlotInfo& p = r.portrait[i];
        ASSERT_TRUE(p.key);
        EXPECT_EQ(p.link, base + "/games/" + std::to_string(*p.key) + ".html");
        EXPECT_GT(p.width, 0);
        EXPECT_GT(p.height, 0);
        EXPECT_EQ(r.landscape[i].key, p.key);
        EXPECT_EQ(r.landscape[i].name, p.name);
        shown.insert(*p.key);
    }
    EXPECT_EQ(r.portrait[0].key, 0);
    EXPECT_EQ(shown, std::multiset<int>(r.selection.begin(), r.selection.end()));
}

TEST_F(BoardPass, FreshPassIsShownAndASecondRunOnlyAsksForTheVersion) {
    app::BoardPassOptions o = Options();
    o.fresh = true;
    const app::BoardPassResult first = app::RunBoardPass(o);

    ASSERT_EQ(first.state, app::PassState::Shown) << app::ToJson(first).dump(1);
    EXPECT_TRUE(first.errors.empty());
    EXPECT_EQ(first.activePanel, "portrait");
    EXPECT_EQ(first.webViewVersion, 1);
    // Version, catalogue, then all twelve images, on one reused connection.
    ASSERT_EQ(first.requests.size(), 14u);
    EXPECT_EQ(first.requests[0].url, first.serverUrl + "/moregames/ver.html");
    EXPECT_EQ(first.requests[1].url, first.serverUrl + "/moregames/adsinfo_1.csv");
    for (const app::RequestLine& q : first.requests) {
        EXPECT_TRUE(q.done && !q.networkError && q.status == 200) << q.url;
    }
    EXPECT_EQ(first.connections, 1);
    ASSERT_FALSE(first.log.empty());
    EXPECT_EQ(first.log.front().text, "CheckVersion");
    ExpectLaidOut(first, first.serverUrl);
    ExpectPreview(first.portraitPreview, 1080, 1920);
    ExpectPreview(first.landscapePreview, 1920, 1080);

    const json j = app::ToJson(first);
    EXPECT_EQ(j["state"], "Shown");
    EXPECT_EQ(j["requests"][0]["status"], 200);
    EXPECT_EQ(j["panels"]["landscape"].size(), 9u);
    EXPECT_EQ(j["panels"]["portrait"][0]["key"], 0);
    EXPECT_EQ(j["panels"]["portrait"][0]["game"], "Sample Game 0");
    EXPECT_EQ(j["settings"]["webView_Version"], 1);
    EXPECT_EQ(j["selection"].size(), 9u);
    EXPECT_EQ(j["log"][0]["text"], "CheckVersion");
    EXPECT_TRUE(j["reason"].is_null());
    EXPECT_EQ(j["log"][0]["level"], "info");

    // Same data folder, landscape screen: the cache serves everything but the version.
    o.fresh = false;
    o.screenWidth = 1920;
    o.screenHeight = 1080;
    const app::BoardPassResult second = app::RunBoardPass(o);
    ASSERT_EQ(second.state, app::PassState::Shown) << app::ToJson(second).dump(1);
    ASSERT_EQ(second.requests.size(), 1u);
    EXPECT_EQ(second.activePanel, "landscape");
    ExpectLaidOut(second, second.serverUrl);
}

TEST_F(BoardPass, OutcomesOfAFailingServer) {
    const struct {
        const char* name;
        std::string path;
        host::ContentFault fault;
        double timeout;
        app::PassState state;
        std::size_t requests;
        double atMost;  // seconds the run may take
    } cases[] = {
        // Four version attempts a second apart, no cache: the board gives up.
        {"version 404", "/moregames/ver.html", ContentFault::Status(404), 8,
         app::PassState::GivenUp, 4, 5},
        // A failed image is not retried.
        {"image 404", "/moregames/images/3.png", ContentFault::Status(404), 8,
         app::PassState::GivenUp, 6, 2},
        // Not a number: an error escapes and only the watchdog is left, so the run stops early.
        {"bad version", "/moregames/ver.html", ContentFault::Body("abc"), 8,
         app::PassState::Stalled, 1, 2},
        {"no answer", "/moregames/ver.html", ContentFault::NeverAnswer(), 0.3,
         app::PassState::TimedOut, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::ContentServer server(kContent);
        server.SetFault(c.path, c.fault);
        app::BoardPassOptions o = Options();
        o.fresh = true;
        o.serverUrl = server.BaseUrl();
        o.timeoutSeconds = c.timeout;
        const app::BoardPassResult r = app::RunBoardPass(o);
        EXPECT_EQ(r.state, c.state) << app::ToJson(r).dump(1);
        EXPECT_EQ(r.requests.size(), c.requests);
        EXPECT_LT(r.elapsedSeconds, c.atMost);
        EXPECT_EQ(r.state == app::PassState::Stalled, !r.errors.empty());
        // Previews are written whatever the outcome: they show what a player would see.
        EXPECT_TRUE(fs::exists(r.portraitPreview));
        for (const app::SlotInfo& s : r.ActiveSlots())
            EXPECT_FALSE(s.key) << s.name;
    }
}

using apptest::CliRun;

CliRun Xpromo(std::vector<std::string> args) {
    args.insert(args.begin(), {"board", "--quiet"});
    return apptest::RunXpromo(std::move(args));
}

TEST_F(BoardPass, OfflineOnAnEmptyCacheIsGivenUpWithStatusThree) {
    const CliRun r = Xpromo({"--offline", "--fresh", "--json", "--data", (temp_ / "data").string(),
                             "--out", (temp_ / "out").string()});
    EXPECT_EQ(r.status, 3) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["state"], "Given up");
    EXPECT_TRUE(j["requests"].empty());
    EXPECT_EQ(j["log"][0]["text"], "CheckVersion");
    EXPECT_EQ(j["reason"],
              "offline, and the data folder holds no cached catalogue to fall back on");
    EXPECT_TRUE(fs::exists(temp_ / "out" / "board-portrait.png"));
}

// Catalogue text need not be valid UTF-8; the JSON report replaces the broken bytes and still
// reports the pass.
TEST_F(BoardPass, JsonReportsACatalogueThatIsNotValidUtf8) {
    const fs::path content = temp_ / "content";
    fs::copy(kContent, content, fs::copy_options::recursive);
    const fs::path csv = content / "moregames" / "adsinfo_1.csv";
    std::string text;
    {
        std::ifstream in(csv, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first entry's link ends in a stray byte and a cut two-byte character.
    text.insert(text.find("\r\n", text.find('\n') + 1), "\xFF\xC3");
    { std::ofstream(csv, std::ios::binary | std::ios::trunc) << text; }
    const CliRun r = Xpromo({"--fresh", "--json", "--content", content.string(), "--data",
                             (temp_ / "data").string(), "--out", (temp_ / "out").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["state"], "Shown");
    EXPECT_NE(r.out.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD in place of the bytes";
}

// Taps go to the named slots of the active panel once it is shown; the links they open are
// listed, in order.
TEST_F(BoardPass, TapsOpenTheLinksOfTheNamedSlots) {
    app::BoardPassOptions o = Options();
    o.taps = {"Button03", "Featured"};
    const app::BoardPassResult r = app::RunBoardPass(o);
    ASSERT_EQ(r.state, app::PassState::Shown) << app::ToJson(r).dump(1);
    auto linkOf = [&r](const std::string& name) {
        for (const app::SlotInfo& s : r.portrait) {
            if (s.name == name)
                return s.link.value_or("none");
        }
        return std::string("no slot");
    };
    EXPECT_EQ(r.opened, (std::vector<std::string>{linkOf("Button03"), linkOf("Featured")}));
    EXPECT_EQ(r.opened[1], r.serverUrl + "/games/0.html");
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    EXPECT_EQ(app::ToJson(r)["opened"].size(), 2u);
}

// --report stores the setting as a game would: the reports go out once Shown and after each
// tap, and the run waits for them; the embedded server answers them with 204.
TEST_F(BoardPass, ReportsFollowTheStoredSetting) {
    auto reports = [](const app::BoardPassResult& r) {
        std::vector<std::string> out;
        for (const app::RequestLine& q : r.requests) {
            const auto at = q.url.find("/moregames/r.gif?");
            if (at == std::string::npos)
                continue;
            EXPECT_EQ(q.status, 204) << q.url;
            out.push_back(q.url.substr(at + 17));
        }
        return out;
    };
    app::BoardPassOptions o = Options();
    o.report = true;
    o.taps = {"Featured"};
    app::BoardPassResult r = app::RunBoardPass(o);
    ASSERT_EQ(r.state, app::PassState::Shown) << app::ToJson(r).dump(1);
    std::string keys;
    for (const app::SlotInfo& s : r.portrait) {
        keys += keys.empty() ? "" : ",";
        keys += std::to_string(s.key.value_or(-1));
    }
    EXPECT_EQ(reports(r), (std::vector<std::string>{"e=show&v=1&o=portrait&k=" + keys,
                                                    "e=tap&v=1&o=portrait&k=0&s=0"}));
    EXPECT_EQ(r.requests.size(), 16u);  // the fresh pass's 14 and the two reports

    o.report.reset();  // stays on
    o.taps.clear();
    o.screenWidth = 1920;
    o.screenHeight = 1080;
    r = app::RunBoardPass(o);
    ASSERT_EQ(reports(r).size(), 1u);
    EXPECT_TRUE(reports(r)[0].starts_with("e=show&v=1&o=landscape&k=0,")) << reports(r)[0];

    o.report = false;
    o.taps = {"Featured"};
    r = app::RunBoardPass(o);
    EXPECT_TRUE(reports(r).empty());
    EXPECT_EQ(r.requests.size(), 1u);
    EXPECT_EQ(apptest::RunXpromo({"board", "--report", "yes"}).status, 2);
}

// The same seed lays the panels out the same way, so a tap opens the same game every time; the
// seed chosen without --seed is reported so that a pass can be repeated.
TEST_F(BoardPass, ASeedRepeatsTheSelectionAndATapsLink) {
    app::BoardPassOptions o = Options();
    o.taps = {"Button05"};
    const app::BoardPassResult chosen = app::RunBoardPass(o);
    ASSERT_EQ(chosen.state, app::PassState::Shown) << app::ToJson(chosen).dump(1);
    EXPECT_EQ(app::ToJson(chosen)["seed"], chosen.seed);

    o.seed = chosen.seed;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const app::BoardPassResult again = app::RunBoardPass(o);
        ASSERT_EQ(again.state, app::PassState::Shown);
        EXPECT_EQ(again.seed, chosen.seed);
        EXPECT_EQ(again.selection, chosen.selection);
        EXPECT_EQ(again.opened, chosen.opened);
        ASSERT_EQ(again.portrait.size(), chosen.portrait.size());
        for (std::size_t i = 0; i < again.portrait.size(); ++i)
            EXPECT_EQ(again.portrait[i].key, chosen.portrait[i].key) << "position " << i;
    }
}

// A name that no panel can have is bad usage, refused before the data folder is touched.
TEST_F(BoardPass, ATapNamingNoSlotIsRefusedBeforeThePass) {
    const fs::path data = temp_ / "data";
    const CliRun r = Xpromo({"--tap", "Featured", "--tap", "Slot9", "--data", data.string(),
                             "--out", (temp_ / "out").string()});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find("--tap Slot9: no panel of the scene has a slot of that name (the slots: "
                         "Featured, Button01,"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(BoardPass, ScreenSizeTakesEitherCaseOfX) {
    const CliRun r = Xpromo({"--json", "--screen", "1920X1080", "--data", (temp_ / "data").string(),
                             "--out", (temp_ / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["active_panel"], "landscape");
}

TEST_F(BoardPass, HumanSummaryListsTheSlotsAndThePreviews) {
    const CliRun r =
        Xpromo({"--fresh", "--data", (temp_ / "data").string(), "--out", (temp_ / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& s :
         {std::string("Shown after"), std::string("portrait panel, 9 slots"),
          std::string("Featured"), std::string("/games/0.html"), std::string("  name  "),
          std::string("Sample Game 0"), (temp_ / "out" / "board-portrait.png").string(),
          (temp_ / "out" / "board-landscape.png").string()}) {
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
}

// Stderr carries warnings and errors by default; -v adds every log line. A pass that was not
// shown says why on stdout.
TEST_F(BoardPass, StderrShowsTheWholeLogOnlyWithVerbose) {
    host::ContentServer server(kContent);
    server.SetFault("/moregames/ver.html", ContentFault::Body("abc"));
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "-v" : "default");
        const fs::path stderrFile = temp_ / "stderr.txt";
        std::vector<std::string> args = {apptest::XpromoBinary().string(),
                                         "board",
                                         "--server",
                                         server.BaseUrl(),
                                         "--data",
                                         (temp_ / "data").string(),
                                         "--out",
                                         (temp_ / "out").string()};
        if (verbose)
            args.push_back("-v");
        apptest::Subprocess pass(args, stderrFile);
        std::string out;
        while (const auto line = pass.ReadLine(20))
            out += *line + "\n";
        EXPECT_EQ(pass.Wait(20), 4);
        EXPECT_NE(out.find("\nreason: an error escaped the board: "), std::string::npos) << out;
        const std::string log = host::ReadFileText(stderrFile);
        EXPECT_EQ(log.find(" info CheckVersion\n") != std::string::npos, verbose) << log;
        EXPECT_NE(log.find(" error "), std::string::npos) << log;
    }
}

// Two passes on one data folder queue; one that waited its whole time-out says why.
TEST_F(BoardPass, ADataFolderInUseIsWaitedForThenRefused) {
    fs::create_directories(temp_ / "data");
    const app::DataFolderLock other(temp_ / "data", 0);
    app::BoardPassOptions o = Options();
    o.timeoutSeconds = 0.2;
    try {
        app::RunBoardPass(o);
        ADD_FAILURE() << "ran beside another pass";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is in use by another xpromo pass (waited 0.2 s)"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(BoardPass, UnusableSettingsFileFailsWithStatusOne) {
    fs::create_directories(temp_ / "data");
    host::WriteFileAtomic(temp_ / "data" / "settings.sqlite",
                          std::string_view("this is not a database, just some words"));
    const CliRun r =
        Xpromo({"--data", (temp_ / "data").string(), "--out", (temp_ / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("settings.sqlite"), std::string::npos) << r.err;
}

TEST_F(BoardPass, ADeepSceneFailsWithStatusOneNamingTheFile) {
    const fs::path scene = temp_ / "deep.json";
    std::ofstream(scene) << "{\"objects\":" << std::string(100000, '[') << std::string(100000, ']')
                         << "}";
    const CliRun r = Xpromo({"--scene", scene.string(), "--data", (temp_ / "data").string(),
                             "--out", (temp_ / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("deep.json': nested too deeply"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace xpromo
