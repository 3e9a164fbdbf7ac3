// What the image cache keeps and what it refuses: replies that do not decode or are not 200,
// cached files that do not decode, are not regular files or are too large.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

// A reply that does not decode is never cached: the slot shows the placeholder on that pass, and
// the next pass, with the server mended, fetches the image again and shows it. A cached file that
// does not decode (cut short by a power loss) counts as missing.
TEST(BoardImages, ImageThatDoesNotDecodeIsNotCachedAndIsFetchedAgainLater) {
    struct Case {
        const char* name;
        bool fresh;  // a fresh catalogue serves the broken reply; else the cache holds it
    };
    for (const Case& c : {Case{"broken reply", true}, Case{"broken cached file", false}}) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        const std::string html = "<html><body>502 Bad Gateway</body></html>";
        std::vector<std::uint8_t> cut = support::ImageBytes(4);
        cut.resize(cut.size() / 2);
        if (c.fresh) {
            support::ServeContent(world.Http(), 1, 9);
            world.Http().Reply(support::ImageUrl(4), FakeReply::Ok(html));
        } else {
            support::WarmCache(world, 1, 9);
            world.WriteImage(4, cut);
            world.Http().Reply(support::VersionUrl(), FakeReply::Ok("1"));
            support::ServeImages(world.Http(), 9);
        }
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(1);

        ASSERT_TRUE(board.IsDown());
        if (c.fresh) {
            EXPECT_FALSE(world.HasCachedImage(4));
            EXPECT_EQ(world.Count("Image from " + support::ImageUrl(4) +
                                  " does not decode as JPEG or PNG; it is not cached"),
                      2);  // the full download, then missing-image mode for its slot
            EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(4)), -1);
            world.Http().Reply(support::ImageUrl(4), FakeReply::Bytes(support::ImageBytes(4)));
            world.Restart();
            BoardAdsVesmora& again = support::LoadBoard(world);
            support::ShowBoard(world);
            world.RunFor(1);
            ASSERT_TRUE(again.IsDown());
            EXPECT_EQ(support::KeyOfTexture(*again.LoadTexture2DList().at(4)), 4);
        } else {
            EXPECT_EQ(world.RequestedUrls(),
                      (std::vector<std::string>{support::VersionUrl(), support::ImageUrl(4)}));
            EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(4)), 4);
        }
        EXPECT_EQ(world.ReadImage(4), support::ImageBytes(4));
    }
}

// Only a final 200 counts: a partial, empty or redirecting reply fails the request.
TEST(BoardImages, ReplyOtherThanOkGivesUpAndCachesNothing) {
    std::vector<std::uint8_t> half = support::ImageBytes(3);
    half.resize(half.size() / 2);
    for (long status : {206L, 204L, 302L}) {
        SCOPED_TRACE(status);
        TestWorld world;
        support::ServeContent(world.Http(), 1, 9);
        world.Http().Reply(support::ImageUrl(3),
                           FakeReply::Status(status, std::string(half.begin(), half.end())));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(2);

        EXPECT_TRUE(support::IsGivenUp(board));
        EXPECT_EQ(world.Count(platform::HttpStatusText(status)), 1);
        EXPECT_FALSE(world.HasCachedImage(3));
        EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(4)), 0);
    }
}

// Cache files that are not regular files, or larger than a download may be, are never read:
// they count as missing and the image is fetched again.
TEST(BoardImages, CacheFileThatIsNotARegularFileCountsAsMissing) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"larger than a body",
         [](const std::filesystem::path& p) {
             { std::ofstream(p) << "x"; }
             std::filesystem::resize_file(p, platform::kMaxBodyBytes + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        support::WarmCache(world, 1, 9, {5});
        c.make(world.ImagePath(5));
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok("1"));
        support::ServeImages(world.Http(), 9);
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(1);

        ASSERT_TRUE(board.IsDown());
        EXPECT_EQ(world.RequestedUrls(),
                  (std::vector<std::string>{support::VersionUrl(), support::ImageUrl(5)}));
        EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(5)), 5);
    }
}

// The slot fill reads the nine files and decodes them in one call, which our engine spreads over
// threads, yet its log runs slot by slot as it always has: each slot's lines whole and in slot
// order, whatever its file holds, and each slot gets its own image.
TEST(BoardSlotFill, LogsEachSlotInTurnWhateverItsFileHolds) {
    TestWorld world;
    support::WarmCache(world, 1, 9, {2, 8});
    std::vector<std::uint8_t> cut = support::ImageBytes(5);
    cut.resize(cut.size() / 2);
    world.WriteImage(5, cut);
    std::filesystem::create_directory(world.ImagePath(8));  // a folder where the file belongs
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("1"));
    support::ServeImages(world.Http(), 9);
    for (int key : {2, 5, 8})
        world.Http().Reply(support::ImageUrl(key), FakeReply::Bytes(support::ImageBytes(key), 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(0.1);  // the slot fill is done, the first missing image is in flight

    const std::vector<std::string> lines = world.Lines();
    const auto begin = std::find(lines.begin(), lines.end(), "SetButtonImg");
    const auto end = std::find(begin, lines.end(), "SetReDownImage!");
    ASSERT_NE(end, lines.end());
    auto errorAfter = [&](const std::string& failed) {
        const auto at = std::find(begin, end, failed);
        return at == end || at + 1 == end ? std::string() : *(at + 1);
    };
    std::vector<std::string> expected = {"SetButtonImg"};
    for (int n = 0; n < 9; ++n) {
        const std::string path = world.ImagePath(n).string();
        const std::string shown = board::ShownPath(path);
        expected.push_back("tempLoad = " + path);
        if (n == 2 || n == 8) {
            const std::string failed = "Failed To Load Data from: " + shown;
            expected.push_back(failed);
            expected.push_back(errorAfter(failed));
            EXPECT_TRUE(expected.back().starts_with("Error: ")) << expected.back();
        } else {
            expected.push_back("Loaded Data from: " + shown);
        }
        if (n == 5)
            expected.push_back("Cached image " + shown + " does not decode; fetching it again");
        if (n == 2 || n == 5 || n == 8) {
            expected.insert(expected.end(),
                            {"i = " + std::to_string(n), "gameUiIndex = " + std::to_string(n),
                             "tempLoad = " + path});
        } else {
            expected.push_back("selectedGameUiIndex = " + std::to_string(n));
        }
    }
    EXPECT_EQ(std::vector<std::string>(begin, end), expected);
    EXPECT_EQ(board.DownImageIndexList(), (std::vector<int>{2, 5, 8}));
    const auto& textures = board.LoadTexture2DList();
    ASSERT_EQ(textures.size(), 6u);
    for (int n : {0, 1, 3, 4, 6, 7})
        EXPECT_EQ(support::KeyOfTexture(*textures.at(n)), n) << "slot " << n;
}

// A fresh pass fills the slots from the files as they are at the fill, even where the download
// that wrote a file already decoded it: a file changed, cut short or removed since shows what it
// holds then, or is fetched again, and the untouched slots show their own images.
TEST(BoardSlotFill, ShowsTheCachedFileAsItIsWhenTheSlotsAreFilled) {
    struct Case {
        const char* name;
        std::function<void(TestWorld&)> change;  // to the featured entry's file, mid-download
        int shown;                               // the key whose image the featured slot shows
        bool fetchedAgain;
    };
    std::vector<std::uint8_t> cut = support::ImageBytes(0);
    cut.resize(cut.size() / 2);
    const Case cases[] = {
        {"unchanged", [](TestWorld&) {}, 0, false},
        {"another image", [](TestWorld& w) { w.WriteImage(0, support::ImageBytes(5)); }, 5, false},
        {"cut short", [&](TestWorld& w) { w.WriteImage(0, cut); }, 0, true},
        {"removed", [](TestWorld& w) { std::filesystem::remove(w.ImagePath(0)); }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        support::ServeContent(world.Http(), 1, 12);
        for (int k = 0; k < 12; ++k)
            world.Http().Reply(support::ImageUrl(k), FakeReply::Bytes(support::ImageBytes(k), 0.1));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(0.25);  // the first two images are cached, the third is in flight
        ASSERT_TRUE(world.HasCachedImage(0));
        c.change(world);
        world.RunFor(2);

        ASSERT_TRUE(board.IsDown());
        EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(0)), c.fetchedAgain ? 2 : 1);
        const auto& textures = board.LoadTexture2DList();
        ASSERT_EQ(textures.size(), 9u);
        EXPECT_EQ(support::KeyOfTexture(*textures.at(0)), c.shown);
        const auto& selected = board.SelectedGameUiIndex();
        for (std::size_t n = 1; n < selected.size(); ++n) {
            EXPECT_EQ(support::KeyOfTexture(*textures.at(static_cast<int>(n))), selected[n])
                << "slot " << n;
        }
    }
}

}  // namespace
}  // namespace xpromo
