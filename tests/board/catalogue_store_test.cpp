// Reading the cached catalogue into the board's tables, and what a broken catalogue does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

std::string DropLast(std::string s) {
    s.pop_back();
    return s;
}

// Non-ASCII names, and links that end in a two-byte character.
std::string Utf8Catalogue(const std::string& lineEnd) {
    std::string text = "name,key,image,link" + lineEnd;
    for (int k = 0; k < 9; ++k) {
        text += "Spiel \xC3\x84 " + std::to_string(k) + "," + std::to_string(k) + "," +
                support::ImageUrl(k) + "," + support::LinkUrl(k) + "/\xC3\xBC" + lineEnd;
    }
    return text;
}

// The catalogue of `entries` with file line `line` (1 = header) replaced.
std::string WithLine(int entries, int line, const std::string& replacement) {
    std::string text = "name,key,image,link\r\n";
    for (int k = 0; k < entries; ++k) {
        text += (k + 2 == line ? replacement : support::CatalogueLine(k)) + "\r\n";
    }
    return text;
}

TEST(BoardCatalogueRead, ParsesKeysAndLinksAsTheFileGivesThem) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t keys;
        std::function<std::string(int)> link;  // the link expected for a key
    };
    const auto plain = [](int k) { return support::LinkUrl(k); };
    const Case cases[] = {
        {"CR LF with a final line break", support::CatalogueText(9), 9, plain},
        {"CR LF without a final line break", support::CatalogueText(9, {"\r\n", false}), 9, plain},
        {"byte-order mark", "\xEF\xBB\xBF" + support::CatalogueText(9), 9, plain},
        // The format wants CR LF: with bare LF the link loses a real character, except on
        // the file's last line.
        {"bare LF", support::CatalogueText(9, {"\n", false}), 9,
         [](int k) { return k == 8 ? support::LinkUrl(k) : DropLast(support::LinkUrl(k)); }},
        // The CR ends the fifth field, so the fourth loses a real character.
        {"five fields", WithLine(9, 5, support::CatalogueLine(3) + ",spare"), 9,
         [](int k) { return k == 3 ? DropLast(support::LinkUrl(k)) : support::LinkUrl(k); }},
        {"CR-only line between data lines", WithLine(9, 6, support::CatalogueLine(4) + "\r\n"), 9,
         plain},
        {"non-ASCII names and links", Utf8Catalogue("\r\n"), 9,
         [](int k) { return support::LinkUrl(k) + "/\xC3\xBC"; }},
        // The trim drops the last character, both bytes of it, never half of one.
        {"bare LF before a two-byte character", Utf8Catalogue("\n"), 9,
         [](int k) { return support::LinkUrl(k) + "/"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        support::WarmCache(world, 5, 9);
        world.WriteCatalogue(c.text);
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(1);

        EXPECT_TRUE(board.IsDown());
        EXPECT_EQ(world.Count("webViewIndexList.Count = " + std::to_string(c.keys)), 1);
        ASSERT_EQ(board.WebViewIndexList().size(), c.keys);
        for (int k = 0; k < static_cast<int>(c.keys); ++k) {
            EXPECT_EQ(board.WebViewIndexList()[static_cast<std::size_t>(k)], k);
            EXPECT_EQ(board.WebViewImageLinkList().at(k), support::ImageUrl(k));
            EXPECT_EQ(board.WebViewUrlLinkList().at(k), c.link(k)) << "key " << k;
            EXPECT_EQ(world.Count("webViewUrlLink = " + c.link(k)), 1);
        }
        EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
    }
}

TEST(BoardCatalogueRead, HeaderOnlyCatalogueIsReadThenTheSlotFillStops) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    world.WriteCatalogue("name,key,image,link\r\n");
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);

    EXPECT_TRUE(support::HasLinesInOrder(
        world.Lines(), {"isFailLoadCsv = False", "webViewIndexList.Count = 0", "SetButtonImg"}));
    EXPECT_EQ(world.Lines(platform::LogLevel::Error),
              std::vector<std::string>{"selection position 0 is beyond the 0 selected entries"});
    EXPECT_FALSE(board.IsDown());
}

// A fresh catalogue that breaks the format fails the pass with one error naming the line or
// the key; the pass is Stalled until the watchdog gives up. The key list keeps what was added
// up to the failing step.
TEST(BoardCatalogueRead, BrokenCatalogueStallsWithAClearError) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        std::size_t keysKept;
    };
    const Case cases[] = {
        {"key that is not an integer", WithLine(10, 4, "Game,x,http://i,http://l"),
         "webViewLinkData.csv line 4: key \"x\" is not an integer", 2},
        {"key beyond 32 bits", WithLine(10, 3, "Game,4294967296,http://i,http://l"),
         "webViewLinkData.csv line 3: key \"4294967296\" is beyond the 32-bit integer range", 1},
        {"repeated key", WithLine(10, 5, support::CatalogueLine(2)),
         "webViewLinkData.csv line 5: key 2 is repeated", 4},
        {"three fields", WithLine(10, 3, "Game,1,http://i"),
         "webViewLinkData.csv line 3: has 3 fields, at least 4 are needed (name, key, image, "
         "link)",
         2},
        {"two fields", WithLine(10, 11, "Game,9"),
         "webViewLinkData.csv line 11: has 2 fields, at least 4 are needed (name, key, image, "
         "link)",
         10},
        {"empty link before a fifth field", WithLine(10, 2, "Game,0,http://i,,spare"),
         "webViewLinkData.csv line 2: the link field is empty", 1},
        {"five entries", support::CatalogueText(5),
         "selection position 5 is beyond the 5 selected entries", 5},
        {"keys with a gap", WithLine(10, 11, support::CatalogueLine(10)),
         "webViewLinkData.csv line 11: key 10 is outside 0 to 9, the keys of a catalogue of 10 "
         "entries",
         9},
        // The same rule as for a fresh catalogue, whose full download asks for key 0 first.
        {"negative key", WithLine(10, 3, "Game,-1,http://i,http://l"),
         "webViewLinkData.csv line 3: key -1 is outside 0 to 9, the keys of a catalogue of 10 "
         "entries",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        // Cached, since a fresh catalogue that breaks a rule never reaches the cache.
        world.SetStoredVersion(1);
        world.WriteCatalogue(c.text);
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok("1"));
        support::ServeImages(world.Http(), 11);
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);

        world.RunFor(9.9);
        EXPECT_EQ(world.Lines(platform::LogLevel::Error), std::vector<std::string>{c.error});
        EXPECT_FALSE(std::filesystem::exists(world.CacheFolder() / "-1.jpg"));
        EXPECT_EQ(board.WebViewIndexList().size(), c.keysKept);
        EXPECT_FALSE(board.IsDown());
        EXPECT_FALSE(support::IsGivenUp(board));

        world.RunFor(0.2);
        EXPECT_TRUE(support::IsGivenUp(board));
    }
}

TEST(BoardCatalogueRead, MissingCachedCatalogueIsFetchedAgainAtOnce) {
    TestWorld world;
    world.SetStoredVersion(5);
    support::ServeContent(world.Http(), 5, 9);
    BoardAdsVesmora& board = support::LoadBoard(world);
    std::string readError;
    try {
        world.Engine().Files().ReadAllText(world.CataloguePath());
    } catch (const std::exception& e) {
        readError = e.what();
    }
    ASSERT_FALSE(readError.empty());
    support::ShowBoard(world);
    world.RunFor(1);

    const auto lines = world.Lines();
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 12),
        (std::vector<std::string>{
            "CheckVersion", "DownLoadVersion", "downWebViewVersion = 5", "saveWebViewVersion = 5",
            "LoadCsv",
            "Failed To Csv Load Data from: " + board::ShownPath(world.CacheFolder().string()),
            "Error: " + readError, "webViewCsvName == null", "CheckCsvDocument", "DownCsvDocument",
            "linkCsvURL = http://127.0.0.1/moregames/adsinfo_5.csv", "isFailLoadCsv = True"}));
    EXPECT_EQ(board.CsvDownLoadCount(), 1);
    EXPECT_TRUE(board.IsDown());
    EXPECT_EQ(world.ReadCatalogue(), support::CatalogueText(9));
}

// More than 10 000 entries is a format error like the others: the read stops before a table
// or a log line is filled.
TEST(BoardCatalogueRead, CatalogueOfMoreThanTenThousandEntriesStalls) {
    TestWorld world;
    world.SetStoredVersion(5);
    world.WriteCatalogue(support::CatalogueText(10001));
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);

    EXPECT_EQ(world.Lines(platform::LogLevel::Error),
              std::vector<std::string>{
                  "webViewLinkData.csv line 10002: the catalogue holds more than 10000 entries"});
    EXPECT_TRUE(board.WebViewIndexList().empty());
    EXPECT_EQ(world.Count("webViewImageLink = " + support::ImageUrl(0)), 0);
    EXPECT_FALSE(board.IsDown());
}

// A cached catalogue that is not a regular file is never opened for reading, so it cannot hang
// the pass: it counts as missing and is fetched again.
TEST(BoardCatalogueRead, CatalogueThatIsAFifoCountsAsMissing) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    std::filesystem::remove(world.CataloguePath());
    ASSERT_EQ(::mkfifo(world.CataloguePath().c_str(), 0600), 0);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    world.Http().Reply(support::CatalogueUrl(5), FakeReply::Ok(support::CatalogueText(9)));
    support::ServeImages(world.Http(), 9);
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);

    EXPECT_TRUE(support::HasLinesInOrder(
        world.Lines(), {"LoadCsv", "webViewCsvName == null", "CheckCsvDocument"}));
    EXPECT_TRUE(board.IsDown());
    EXPECT_EQ(world.ReadCatalogue(), support::CatalogueText(9));
}

// A first read that gives up (no cached file and the fifth count) stops the routines a second
// later.
TEST(BoardCatalogueRead, GivingUpStopsTheRoutinesOneSecondLater) {
    TestWorld world;
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("7"));
    world.Http().Reply(support::CatalogueUrl(7), FakeReply::Status(404));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(3.5);
    ASSERT_TRUE(support::IsGivenUp(board));
    EXPECT_EQ(world.TimesOf("isFailLoadCsv = True"), std::vector<double>{3});
    EXPECT_EQ(board.CoroutinesList().size(), 5u);  // the version and four catalogue routines
    world.RunFor(0.6);
    EXPECT_TRUE(board.CoroutinesList().empty());
}

}  // namespace
}  // namespace xpromo
