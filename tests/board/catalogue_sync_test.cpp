// Catalogue synchronisation: the version check, the catalogue download, their retries and
// fall-backs, and saving the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

// Clamps `n` to the list's length, so a pass that made fewer requests than expected yields a
// shorter list and a readable mismatch, not a read past the end. With `n` = 3 and a single URL the
// result is that one URL.
std::vector<std::string> Prefix(const std::vector<std::string>& urls, std::size_t n) {
    return {urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(std::min(n, urls.size()))};
}

// A reply equal to the stored version leads to the cache; a different one, or no stored version at
// all, leads to the catalogue of the replied version. The cases also fix what counts as an
// integer: a sign and white space around the digits are accepted, so " +12\r\n" becomes 12.
TEST(BoardVersion, ReplyDecidesBetweenTheCacheAndANewCatalogue) {
    struct Case {
        const char* name;
        std::optional<int> stored;  // with a warm cache of 9 entries
        std::string reply;
        int storedAfter;
        std::optional<int> catalogueVersion;  // the catalogue requested, if any
        std::vector<std::string> lines;
    };
    const std::string noStored = "Stored settings hold no webView_Version";
    const Case cases[] = {
        {"same version",
         5,
         "5",
         5,
         std::nullopt,
         {"DownLoadVersion", "downWebViewVersion = 5", "saveWebViewVersion = 5", "LoadCsv"}},
        {"new version",
         5,
         "6",
         6,
         6,
         {"downWebViewVersion = 6", "saveWebViewVersion = 5", "CheckCsvDocument", "DownCsvDocument",
          "linkCsvURL = http://127.0.0.1/moregames/adsinfo_6.csv"}},
        {"first start, reply with a line break",
         std::nullopt,
         "7\n",
         7,
         7,
         {"DownLoadVersion", noStored, "CheckCsvDocument", "DownCsvDocument",
          "linkCsvURL = http://127.0.0.1/moregames/adsinfo_7.csv"}},
        {"sign and white space",
         5,
         " +12\r\n",
         12,
         12,
         {"downWebViewVersion = 12", "saveWebViewVersion = 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        if (c.stored)
            support::WarmCache(world, *c.stored, 9);
        // Where no catalogue request is expected, the content is served as version 99, which the
        // case never asks for. The version reply is set afterwards because it has to replace the
        // one `ServeContent` sets up.
        support::ServeContent(world.Http(), c.catalogueVersion.value_or(99), 9);
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok(c.reply));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(1);

        EXPECT_TRUE(board.IsDown());
        // The logged `saveWebViewVersion` is the value held before the reply is stored: the "new
        // version" case logs 5 and ends with 6.
        EXPECT_EQ(world.StoredVersion(), c.storedAfter);
        EXPECT_TRUE(support::HasLinesInOrder(world.Lines(), c.lines));
        const auto urls = world.RequestedUrls();
        if (c.catalogueVersion) {
            // A new catalogue fetches every image anew, cached or not.
            EXPECT_EQ(Prefix(urls, 3),
                      (std::vector<std::string>{support::VersionUrl(),
                                                support::CatalogueUrl(*c.catalogueVersion),
                                                support::ImageUrl(0)}));
            // The version, the catalogue and nine images make eleven requests.
            EXPECT_EQ(urls.size(), 2u + 9u);
        } else {
            EXPECT_EQ(urls, std::vector<std::string>{support::VersionUrl()});
        }
        EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
    }
}

// Unlike a failed request, a malformed reply is not retried and does not fall back to the cache,
// even when a warm one exists. The pass logs one error and then waits for the watchdog to end it.
TEST(BoardVersion, ReplyThatIsNotAnIntegerStallsThePassAndStoresNothing) {
    struct Case {
        std::optional<int> stored;
        std::string reply;
        std::string error;
    };
    const std::string what = "version reply of http://127.0.0.1/moregames/ver.html: ";
    // The error quotes the reply with control characters escaped, so a line break shows as \n. "1
    // 2" is refused because white space may only surround the number, and 2147483648 is one more
    // than the largest 32-bit signed integer.
    const Case cases[] = {
        {5, "abc", what + "\"abc\" is not an integer"},
        {5, "", what + "\"\" is not an integer"},
        {5, "7.5\n", what + "\"7.5\\n\" is not an integer"},
        {5, "1 2", what + "\"1 2\" is not an integer"},
        {5, "2147483648", what + "\"2147483648\" is beyond the 32-bit integer range"},
        {std::nullopt, "<html>", what + "\"<html>\" is not an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TestWorld world;
        if (c.stored)
            support::WarmCache(world, *c.stored, 9);
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok(c.reply));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);

        // Stops just short of the watchdog's ten seconds; the 0.2 s run further down crosses the
        // limit, to 10.1 s. Together they show that the watchdog, not the bad reply, ends the
        // pass.
        world.RunFor(9.9);
        EXPECT_EQ(world.Lines(platform::LogLevel::Error), std::vector<std::string>{c.error});
        EXPECT_EQ(world.StoredVersion(), c.stored);
        EXPECT_EQ(world.RequestedUrls(), std::vector<std::string>{support::VersionUrl()});
        EXPECT_EQ(world.Count("LoadCsv"), 0);
        EXPECT_FALSE(support::IsGivenUp(board));  // Stalled: only the watchdog still ticks

        world.RunFor(0.2);
        EXPECT_TRUE(support::IsGivenUp(board));
    }
}

// The first attempt and three retries make four, started at 0, 1, 2 and 3 s. The fourth failure
// decides the outcome: with a stored version the cache is shown, without one the board gives up.
TEST(BoardVersion, FailedAttemptsAreRetriedThreeTimesThenTheCacheOrGiveUp) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool stored;
        std::string errorText;  // logged by every failed attempt
    };
    const Case cases[] = {
        {"network error, stored version", FakeReply::NetworkError("Connection refused"), true,
         "Connection refused"},
        {"status 500, no stored version", FakeReply::Status(500), false,
         "HTTP/1.1 500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        if (c.stored)
            support::WarmCache(world, 5, 9);
        world.Http().Reply(support::VersionUrl(), c.reply);
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        // Ends after the fourth attempt at 3 s but before 4 s, when a fifth would be due; the
        // counts below could not rule out a longer wait.
        world.RunFor(3.5);

        EXPECT_EQ(world.TimesOf("DownLoadVersion"), (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(world.Count(c.errorText), 4);
        EXPECT_EQ(board.DownLoadCount(), 4);
        EXPECT_EQ(board.IsDown(), c.stored);
        EXPECT_EQ(support::IsGivenUp(board), !c.stored);
        if (c.stored) {
            // The cache is read at the same moment as the last failure, with no further second of
            // delay.
            EXPECT_EQ(world.TimesOf("loadText2dCount = 9"), std::vector<double>{3});
        }
        EXPECT_EQ(world.Requests().size(), 4u);
    }
}

TEST(BoardCatalogue, NotFoundIsRetriedThreeTimesThenTheCachedCatalogueIsRead) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("6"));
    world.Http().Reply(support::CatalogueUrl(6), FakeReply::Status(404));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(4);

    // Only the catalogue's requests are timed, as the version request also falls at 0 s. The
    // version is answered at once, so the first catalogue attempt shares that time.
    std::vector<double> catalogueTimes;
    for (const auto& r : world.Requests()) {
        if (r.url == support::CatalogueUrl(6))
            catalogueTimes.push_back(r.time);
    }
    EXPECT_EQ(catalogueTimes, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(world.Count("HTTP/1.1 404 Not Found"), 4);
    // Stored before the catalogue was asked for, taken back by the fall-back to the cache.
    EXPECT_EQ(world.StoredVersion(), 5);
    EXPECT_TRUE(board.IsDown());
    EXPECT_EQ(world.TimesOf("loadText2dCount = 9"), std::vector<double>{3});
    EXPECT_EQ(world.Requests().size(), 5u);  // the version and four catalogue attempts
}

TEST(BoardCatalogue, FailingOnTheFirstStartIsFetchedAgainOnTheNextStart) {
    TestWorld world;
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("7"));
    world.Http().Reply(support::CatalogueUrl(7), FakeReply::NetworkError("Timeout was reached"));
    support::ServeImages(world.Http(), 9);
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(3);

    // The fourth failure falls back to a cache that holds no catalogue: a fifth count gives up.
    const std::string folder = board::ShownPath((world.CacheFolder()).string());
    const auto lines = world.Lines();
    EXPECT_TRUE(
        support::HasLinesInOrder(lines, {"LoadCsv", "Failed To Csv Load Data from: " + folder}));
    EXPECT_TRUE(
        support::HasLinesInOrder(lines, {"webViewCsvName == null", "isFailLoadCsv = True"}));
    EXPECT_EQ(board.CsvDownLoadCount(), 5);
    EXPECT_TRUE(support::IsGivenUp(board));
    // Were 7 left stored, the next start would find the server's version unchanged and turn to a
    // cache without a catalogue, never fetching one.
    EXPECT_EQ(world.StoredVersion(), std::nullopt) << "the version of a pass without its catalogue";

    world.Http().Reply(support::CatalogueUrl(7), FakeReply::Ok(support::CatalogueText(9)));
    world.Restart();
    // The request record carries on across the restart, so its length is noted before the second
    // pass begins and marks where that pass's requests start.
    const std::size_t before = world.Requests().size();
    BoardAdsVesmora& again = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);

    // No stored version: the version and its catalogue are fetched at once.
    EXPECT_TRUE(again.IsDown());
    const auto urls = world.RequestedUrls();
    EXPECT_EQ(std::vector<std::string>(urls.begin() + static_cast<std::ptrdiff_t>(before),
                                       urls.begin() + static_cast<std::ptrdiff_t>(before) + 2),
              (std::vector<std::string>{support::VersionUrl(), support::CatalogueUrl(7)}));
    EXPECT_TRUE(support::HasLinesInOrder(
        world.Lines(), {"Stored settings hold no webView_Version", "CheckCsvDocument",
                        "DownLoadWebViewData", "isFailLoadCsv = False"}));
    EXPECT_EQ(world.StoredVersion(), 7);
}

// A failed save is neither retried nor replaced by the cache: the pass stops after two requests,
// no image download begins, and the watchdog ends it.
TEST(BoardCatalogue, CatalogueThatCannotBeSavedStallsThePass) {
    struct Case {
        const char* name;
        bool folderIsAFile;  // else the catalogue's own path is taken by a folder
    };
    for (const Case& c :
         {Case{"file cannot be written", false}, Case{"folder cannot be created", true}}) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        // A plain file in the cache folder's place keeps the folder from being created. In the
        // other case the folder exists, but a directory sits at the catalogue's path, so opening
        // that path for writing fails.
        if (c.folderIsAFile) {
            std::ofstream(world.CacheFolder()) << "not a folder";
        } else {
            std::filesystem::create_directories(world.CataloguePath());
        }
        support::ServeContent(world.Http(), 6, 9);
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(9.9);

        const auto warnings = world.Lines(platform::LogLevel::Warning);
        const auto errors = world.Lines(platform::LogLevel::Error);
        if (c.folderIsAFile) {
            // The routine fails with an error of its own, without the two warnings.
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(errors.size(), 1u);
        } else {
            ASSERT_EQ(warnings.size(), 2u);
            EXPECT_EQ(warnings[0], "Failed To Save Image Data to: " +
                                       board::ShownPath(world.CataloguePath().string()));
            // `rfind` with position 0 tests for a prefix; the system's own wording after it is
            // left open.
            EXPECT_EQ(warnings[1].rfind("Error: ", 0), 0u);
            EXPECT_TRUE(errors.empty());
        }
        EXPECT_EQ(world.Count("DownLoadWebViewData"), 0);
        // The version is stored before the catalogue is saved, and the stall itself does not take
        // it back.
        EXPECT_EQ(world.StoredVersion(), 6);
        EXPECT_EQ(world.Requests().size(), 2u);
        EXPECT_FALSE(support::IsGivenUp(board));

        world.RunFor(0.2);
        EXPECT_TRUE(support::IsGivenUp(board));
    }
}

// Only a final 200 carries a version: other replies are failed attempts, retried a second apart.
TEST(BoardVersion, ReplyOtherThanOkIsAFailedAttempt) {
    for (long status : {204L, 206L, 304L}) {
        SCOPED_TRACE(status);
        TestWorld world;
        support::WarmCache(world, 5, 9);
        // The body is a valid, newer version on purpose: if the status were ignored, 6 would be
        // stored and its catalogue requested.
        world.Http().Reply(support::VersionUrl(), FakeReply::Status(status, "6"));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(3.5);

        EXPECT_EQ(world.Count(platform::HttpStatusText(status)), 4);
        EXPECT_EQ(world.StoredVersion(), 5);
        EXPECT_TRUE(board.IsDown());
        EXPECT_EQ(world.Requests().size(), 4u);
    }
}

// Offline between the version and the catalogue: catalogue attempts at 0, 1, 2 and 3 s, then the
// cache, with the version taken back; the same at the watchdog's limit when the catalogue never
// comes.
TEST(BoardCatalogue, AttemptsWhileOfflineFallBackToTheCache) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    support::ServeContent(world.Http(), 6, 9);
    // The half-second delay leaves the version request in flight when the network goes at 0.25 s.
    // Its reply still arrives, so the catalogue attempts start at 0.5 s, and the run ends at 4.25
    // s, after the fourth at 3.5 s.
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("6", 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(0.25);
    world.SetReachable(false);
    world.RunFor(4);

    EXPECT_EQ(world.TimesOf("CheckCsvDocument"), (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
    // Each attempt stops at the reachability check and sends no request, yet it counts as a
    // failure like any other.
    EXPECT_EQ(world.Count("DownCsvDocument"), 0);
    EXPECT_EQ(board.CsvDownLoadCount(), 4);
    EXPECT_TRUE(board.IsDown());
    EXPECT_EQ(world.StoredVersion(), 5);
    EXPECT_EQ(world.RequestedUrls(), std::vector<std::string>{support::VersionUrl()});
}

// A request without an answer never fails, so nothing triggers a retry or the fall-back, and the
// board gives up instead of showing its cache.
TEST(BoardCatalogue, NeverAnsweringCatalogueTakesTheVersionBackAtTheWatchdogsLimit) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("6"));
    world.Http().Reply(support::CatalogueUrl(6), FakeReply::Never());
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(9.9);
    EXPECT_EQ(world.StoredVersion(), 6);
    world.RunFor(0.2);
    EXPECT_TRUE(support::IsGivenUp(board));
    // The cache still holds the catalogue of version 5. If 6 stayed stored, the next pass would
    // take that old catalogue for the current one.
    EXPECT_EQ(world.StoredVersion(), 5);
}

}  // namespace
}  // namespace xpromo
