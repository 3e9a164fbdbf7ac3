// The board's opt-in reports: off unless the setting says "on", one impression a pass and one
// report a tap, after the board is Shown, and the queue of reports that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"
#include "tests/support/test_world.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/report_queue.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

const std::string kReportUrl = std::string(support::kBaseUrl) + "/moregames/r.gif";

std::vector<std::string> ReportRequests(const TestWorld& world) {
    std::vector<std::string> out;
    for (const std::string& url : world.RequestedUrls()) {
        if (url.rfind(kReportUrl, 0) == 0)
            out.push_back(url.substr(kReportUrl.size()));
    }
    return out;
}

fs::path QueueFile(const TestWorld& world) {
    return world.DataFolder() / "board_reports.txt";
}

std::vector<std::string> QueuedReports(const TestWorld& world) {
    std::vector<std::string> out;
    std::ifstream in(QueueFile(world));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The keys the active panel's slots show, read from their images, featured first.
std::string ShownKeys(const BoardAdsVesmora& board, bool portrait) {
    std::string keys;
    const auto& slots = portrait ? board.VerticalRawImage() : board.HorizontalRawImage();
    for (const platform::ImageSlot* slot : slots) {
        keys += keys.empty() ? "" : ",";
        keys += std::to_string(support::KeyOfTexture(*slot->texture));
    }
    return keys;
}

// The log's lines with the world's data folder (which differs between worlds) as "DATA".
std::vector<std::string> LinesWithoutFolder(const TestWorld& world) {
    std::vector<std::string> lines = world.Lines();
    std::string raw = world.DataFolder().string();
    std::string shown = raw;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    for (std::string& line : lines) {
        for (const std::string& folder : {raw, shown}) {
            for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
                line.replace(at, folder.size(), "DATA");
        }
    }
    return lines;
}

// The slot at `position` of a panel; the layout has renamed the grid's slots.
platform::GameObject& SlotAt(TestWorld& world, const std::string& panel, std::size_t position) {
    return *world.Object(panel).Children().at(position);
}

// A pass on a warm cache of version 5 with twelve entries, then taps on Featured and Slot3.
struct Pass {
    explicit Pass(std::optional<std::string> report, support::WorldOptions options = {})
        : world(options) {
        support::WarmCache(world, 5, 12);
        if (report)
            world.Engine().Settings().SetString("board.report", *report);
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
        board = &support::LoadBoard(world);
    }
    void Show(double seconds = 1) {
        support::ShowBoard(world);
        world.RunFor(seconds);
        ASSERT_TRUE(board->IsDown());
    }
    void TapFeaturedAndSlot3() {
        const std::string panel = world.Engine().Screen().Height() > world.Engine().Screen().Width()
                                      ? "Portrait"
                                      : "Landscape";
        support::Tap(world, SlotAt(world, "Board/" + panel, 0));
        support::Tap(world, SlotAt(world, "Board/" + panel, 3));
        world.RunFor(1);
    }
    TestWorld world;
    BoardAdsVesmora* board = nullptr;
};

// Off is today's board to the byte: the same requests at the same times, the same log, no file.
TEST(BoardReports, OffUnlessTheSettingIsOnAndThenTheTrafficIsUnchanged) {
    auto run = [](std::optional<std::string> setting,
                  std::vector<support::FakeRequestRecord>& requests,
                  std::vector<std::string>& lines, std::vector<std::string>& opened) {
        TestWorld world;
        support::ServeContent(world.Http(), 5, 12);  // a fresh pass: every request the board makes
        if (setting)
            world.Engine().Settings().SetString("board.report", *setting);
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(2);
        ASSERT_TRUE(board.IsDown());
        support::Tap(world, SlotAt(world, "Board/Portrait", 0));
        support::Tap(world, SlotAt(world, "Board/Portrait", 2));
        world.RunFor(5);
        requests = world.Requests();
        lines = LinesWithoutFolder(world);
        opened = world.OpenedUrls();
        EXPECT_FALSE(fs::exists(QueueFile(world)));
        world.Restart();  // a destroyed board writes no queue either
        EXPECT_FALSE(fs::exists(QueueFile(world)));
    };
    std::vector<support::FakeRequestRecord> baseRequests;
    std::vector<std::string> baseLines, baseOpened;
    run(std::nullopt, baseRequests, baseLines, baseOpened);
    ASSERT_EQ(baseRequests.size(), 14u);  // version, catalogue, twelve images
    ASSERT_EQ(baseOpened.size(), 2u);
    for (const char* value : {"off", "ON", "On", "1", "yes", "on ", ""}) {
        SCOPED_TRACE(std::string("board.report = \"") + value + "\"");
        std::vector<support::FakeRequestRecord> requests;
        std::vector<std::string> lines, opened;
        run(std::string(value), requests, lines, opened);
        ASSERT_EQ(requests.size(), baseRequests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].url, baseRequests[i].url);
            EXPECT_EQ(requests[i].time, baseRequests[i].time);
        }
        EXPECT_EQ(lines, baseLines);
        EXPECT_EQ(opened, baseOpened);
    }
}

TEST(BoardReports, OneImpressionAfterTheBoardIsShownAndOneReportPerTapThatOpens) {
    for (const bool portrait : {true, false}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        support::WorldOptions options;
        if (!portrait) {
            options.screenWidth = 1920;
            options.screenHeight = 1080;
        }
        TestWorld world(options);
        support::ServeContent(world.Http(), 7, 12);
        world.Http().ReplyToPrefix(kReportUrl, FakeReply::Ok("GIF89a"));
        world.Engine().Settings().SetString("board.report", "on");
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(2);
        ASSERT_TRUE(board.IsDown());
        const std::string o = portrait ? "portrait" : "landscape";
        const std::string keys = ShownKeys(board, portrait);
        // The board's own fourteen requests come first, the impression last.
        const auto urls = world.RequestedUrls();
        ASSERT_EQ(urls.size(), 15u);
        EXPECT_EQ(urls.back(), kReportUrl + "?e=show&v=7&o=" + o + "&k=" + keys);
        EXPECT_EQ(keys.substr(0, 2), "0,");

        const std::string panel = portrait ? "Board/Portrait" : "Board/Landscape";
        support::Tap(world, SlotAt(world, panel, 0));
        platform::GameObject& third = SlotAt(world, panel, 3);
        const int thirdKey =
            support::KeyOfTexture(*third.GetComponent<platform::ImageSlot>()->texture);
        support::Tap(world, third);
        // The link opened at once, before any report went out.
        ASSERT_EQ(world.OpenedUrls().size(), 2u);
        EXPECT_EQ(world.OpenedUrls()[1], support::LinkUrl(thirdKey));
        world.RunFor(1);
        EXPECT_EQ(ReportRequests(world),
                  (std::vector<std::string>{
                      "?e=show&v=7&o=" + o + "&k=" + keys, "?e=tap&v=7&o=" + o + "&k=0&s=0",
                      "?e=tap&v=7&o=" + o + "&k=" + std::to_string(thirdKey) + "&s=3"}));
        // Successful reports log nothing and leave no queue.
        EXPECT_EQ(world.Count("Report"), 0);
        EXPECT_FALSE(fs::exists(QueueFile(world)));

        // A second Show on a shown board is no new pass: no second impression.
        support::ShowBoard(world);
        world.RunFor(1);
        EXPECT_EQ(ReportRequests(world).size(), 3u);
    }
}

// A tap whose link does not open is no tap to report.
TEST(BoardReports, ATapThatOpensNothingIsNotReported) {
    Pass pass("on");
    pass.world.Engine().Settings().SetString("board.link_schemes", "market");
    pass.Show();
    pass.TapFeaturedAndSlot3();
    EXPECT_TRUE(pass.world.OpenedUrls().empty());
    EXPECT_EQ(ReportRequests(pass.world).size(), 1u);  // the impression only
}

struct FailureCase {
    const char* name;
    FakeReply reply;
    bool offline;
    std::string why;  // in the info line
};

class BoardReportFailure : public ::testing::TestWithParam<FailureCase> {};

// A report that fails costs one info line; it and the pass's later reports wait in the queue,
// unretried, and go out first at the next pass, after that pass is Shown.
TEST_P(BoardReportFailure, KeepsTheReportsForTheNextPass) {
    const FailureCase& c = GetParam();
    std::vector<std::string> offLines;
    {
        Pass off(std::nullopt);  // the same pass without reports, for its log
        if (c.offline)
            off.world.SetReachable(false);
        off.Show(5);
        off.TapFeaturedAndSlot3();
        offLines = LinesWithoutFolder(off.world);
    }
    Pass pass("on");
    pass.world.Http().ReplyToPrefix(kReportUrl, c.reply);
    if (c.offline)
        pass.world.SetReachable(false);
    pass.Show(5);
    const std::string keys = ShownKeys(*pass.board, true);
    pass.TapFeaturedAndSlot3();
    pass.world.RunFor(4);  // past any report's deadline
    const std::vector<std::string> sent = ReportRequests(pass.world);
    EXPECT_EQ(sent.size(), c.offline ? 0u : 1u);  // tried once; the taps were not tried after it
    EXPECT_EQ(pass.world.Http().InFlight(), 0u);  // a late answer is cancelled, not awaited
    const std::string show = "e=show&v=5&o=portrait&k=" + keys;
    const std::vector<std::string> queued = QueuedReports(pass.world);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0], show);
    EXPECT_EQ(queued[1], "e=tap&v=5&o=portrait&k=0&s=0");
    EXPECT_TRUE(queued[2].starts_with("e=tap&v=5&o=portrait&k=")) << queued[2];
    EXPECT_TRUE(queued[2].ends_with("&s=3")) << queued[2];
    // The same log as without reports, but for one info line.
    std::vector<std::string> lines = LinesWithoutFolder(pass.world);
    const std::string line =
        "Report " + kReportUrl + "?" + show + " not sent (" + c.why + "); kept for the next pass";
    ASSERT_EQ(std::count(lines.begin(), lines.end(), line), 1) << ::testing::PrintToString(lines);
    std::erase(lines, line);
    EXPECT_EQ(lines, offLines);
    EXPECT_EQ(pass.world.OpenedUrls().size(), 2u);

    // The next launch: the board's own request first, then the queue in order, then this
    // pass's impression; the queue file is emptied.
    pass.world.Restart();
    pass.world.SetReachable(true);
    pass.world.Http().Forget(kReportUrl);
    pass.world.Http().ReplyToPrefix(kReportUrl, FakeReply::Status(204));
    const std::size_t before = pass.world.RequestedUrls().size();
    BoardAdsVesmora& board = support::LoadBoard(pass.world);
    support::ShowBoard(pass.world);
    pass.world.RunFor(1);
    ASSERT_TRUE(board.IsDown());
    const auto urls = pass.world.RequestedUrls();
    ASSERT_EQ(urls.size(), before + 5);
    EXPECT_EQ(urls[before], support::VersionUrl());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(urls[before + 1 + i], kReportUrl + "?" + queued[i]);
    EXPECT_TRUE(urls[before + 4].starts_with(kReportUrl + "?e=show&v=5&o=portrait&k="));
    EXPECT_TRUE(QueuedReports(pass.world).empty());
    EXPECT_TRUE(fs::exists(QueueFile(pass.world)));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BoardReportFailure,
    ::testing::Values(
        FailureCase{"NotFound", FakeReply::Status(404), false, "HTTP/1.1 404 Not Found"},
        FailureCase{"ServerError", FakeReply::Status(500), false,
                    "HTTP/1.1 500 Internal Server Error"},
        FailureCase{"Redirect", FakeReply::Status(302), false, "HTTP status 302"},
        FailureCase{"NetworkError", FakeReply::NetworkError("Connection refused"), false,
                    "Connection refused"},
        FailureCase{"NoAnswer", FakeReply::Never(), false, "no answer within 3 s"},
        FailureCase{"AnswerTooLate", FakeReply::Ok("GIF", 3.5), false, "no answer within 3 s"},
        FailureCase{"Offline", FakeReply::Ok("GIF"), true, "no network"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// An answer just inside the deadline counts; the deadline is game time.
TEST(BoardReports, AnAnswerWithinTheDeadlineIsSent) {
    Pass pass("on");
    pass.world.Http().ReplyToPrefix(kReportUrl, FakeReply::Ok("GIF", 2.9));
    pass.Show();
    pass.world.RunFor(3);
    EXPECT_EQ(pass.world.Count("Report"), 0);
    EXPECT_FALSE(fs::exists(QueueFile(pass.world)));
    EXPECT_EQ(pass.board->ReportsToSend(), 0u);
}

// The app closing while a report is in flight keeps it.
TEST(BoardReports, ReportsInFlightWhenTheBoardGoesAreKept) {
    Pass pass("on");
    pass.world.Http().ReplyToPrefix(kReportUrl, FakeReply::Never());
    pass.Show();
    ASSERT_EQ(pass.board->ReportsToSend(), 1u);
    pass.world.Restart();
    const auto queued = QueuedReports(pass.world);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(queued[0].starts_with("e=show&v=5&o=portrait&k=0,")) << queued[0];
}

// The queue holds at most 100 reports, the oldest dropped first, and reads nothing but reports:
// a broken or edited file never makes the board ask for anything else.
TEST(BoardReports, TheQueueIsBoundedAndReadsOnlyReports) {
    Pass pass("on");
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "e=tap&v=" + std::to_string(i) + "&o=landscape&k=1&s=2\n";
        if (i % 10 == 0) {
            for (const char* junk :
                 {"e=tap&v=1&o=portrait&k=1&s=2&x=evil", "http://evil.example/",
                  "e=show&v=1&o=portrait&k=1,../../x", "e=show&v=1&o=sideways&k=1",
                  "e=show&v=1&o=portrait&k=", "e=tap&v=99999999999&o=portrait&k=1&s=2",
                  "\x01\xff binary", "e=tap&v=1&o=portrait&k=1&s=2 "})
                text += std::string(junk) + "\n";
        }
    }
    host::WriteFileAtomic(QueueFile(pass.world), text);
    pass.Show();  // the report URL answers 404: the first queued report fails
    pass.TapFeaturedAndSlot3();
    const auto queued = QueuedReports(pass.world);
    ASSERT_EQ(queued.size(), 100u);
    // 150 old ones, the impression and two taps: the oldest 53 were dropped.
    EXPECT_EQ(queued[0], "e=tap&v=53&o=landscape&k=1&s=2");
    EXPECT_EQ(queued[96], "e=tap&v=149&o=landscape&k=1&s=2");
    EXPECT_TRUE(queued[97].starts_with("e=show&v=5&o=portrait&k=0,"));
    EXPECT_EQ(queued[98], "e=tap&v=5&o=portrait&k=0&s=0");
    for (const std::string& r : queued)
        EXPECT_TRUE(board::IsReport(r)) << r;
    // The one request tried was the oldest report that survived the read.
    EXPECT_EQ(ReportRequests(pass.world),
              std::vector<std::string>{"?e=tap&v=51&o=landscape&k=1&s=2"});
}

}  // namespace
}  // namespace xpromo
