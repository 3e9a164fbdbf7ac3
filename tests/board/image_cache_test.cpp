// What the image cache keeps and what it refuses: replies that do not decode or are not 200,
// cached files that do not decode, are not regular files or are too large.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
}  // namespace xpromo
