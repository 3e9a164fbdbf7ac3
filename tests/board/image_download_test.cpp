// Image downloads: every image after a new catalogue, the missing ones before a layout, the
// offline queue and the give-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

TEST(BoardFullDownload, FetchesEveryImageInKeyOrderThenLaysOut) {
    TestWorld world;
    support::ServeContent(world.Http(), 1, 12);
    for (int k = 0; k < 12; ++k) {
        world.Http().Reply(support::ImageUrl(k), FakeReply::Bytes(support::ImageBytes(k), 0.1));
    }
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(2);

    const auto requests = world.Requests();
    ASSERT_EQ(requests.size(), 2u + 12u);
    for (int k = 0; k < 12; ++k) {
        const auto& r = requests[2 + static_cast<std::size_t>(k)];
        EXPECT_EQ(r.url, support::ImageUrl(k));
        EXPECT_NEAR(r.time, 0.1 * k, 1e-9);  // one at a time
        EXPECT_EQ(world.ReadImage(k), support::ImageBytes(k)) << "key " << k;
    }
    EXPECT_TRUE(support::HasLinesInOrder(
        world.Lines(), {"DownLoadWebViewData", "webViewIndexList.Count = 12", "CheckWebViewImage",
                        "webViewDownMaxCount = 12", "SetButtonImg", "loadText2dCount = 9"}));
    EXPECT_EQ(world.Count("SetReDownImage!"), 0);
    EXPECT_TRUE(board.IsDown());
    const auto laidOut = world.TimesOf("loadText2dCount = 9");
    ASSERT_EQ(laidOut.size(), 1u);
    EXPECT_NEAR(laidOut[0], 1.2, 1e-9);  // when the last of the twelve has arrived
}

TEST(BoardMissingImages, FetchesTheMissingSlotsInOrderThenLaysOutAllNine) {
    TestWorld world;
    support::WarmCache(world, 5, 9, {2, 7});
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    support::ServeImages(world.Http(), 9);
    world.Http().Reply(support::ImageUrl(2), FakeReply::Bytes(support::ImageBytes(2), 0.5));
    world.Http().Reply(support::ImageUrl(7), FakeReply::Bytes(support::ImageBytes(7), 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);

    world.RunFor(0.1);  // slot fill done, first missing image in flight
    EXPECT_EQ(board.DownImageIndexList(), (std::vector<int>{2, 7}));
    const std::string path2 = world.ImagePath(2).string();
    const std::string path7 = world.ImagePath(7).string();
    EXPECT_EQ(board.CheckImageList(), (std::map<std::string, int>{{path2, 2}, {path7, 7}}));
    EXPECT_FALSE(board.IsDown());

    world.RunFor(1);
    ASSERT_TRUE(board.IsDown());
    EXPECT_EQ(world.RequestedUrls(),
              (std::vector<std::string>{support::VersionUrl(), support::ImageUrl(2),
                                        support::ImageUrl(7)}));
    const std::string shown2 = board::ShownPath(path2);
    const auto lines = world.Lines();
    EXPECT_TRUE(support::HasLinesInOrder(
        lines, {"tempLoad = " + path2, "Failed To Load Data from: " + shown2}));
    EXPECT_TRUE(support::HasLinesInOrder(
        lines, {"i = 2", "gameUiIndex = 2", "tempLoad = " + path2, "tempLoad = " + path7, "i = 7",
                "gameUiIndex = 7", "tempLoad = " + path7, "SetReDownImage!",
                "imageSavePath = " + path2, "selectedGameUiIndex = 2", "SetReDownImage!",
                "imageSavePath = " + path7, "selectedGameUiIndex = 7", "loadText2dCount = 9"}));
    EXPECT_EQ(world.Count("Failed To Load Data from: " + shown2), 1);
    const auto& textures = board.LoadTexture2DList();
    ASSERT_EQ(textures.size(), 9u);
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(support::KeyOfTexture(*textures.at(n)), n);
    EXPECT_EQ(world.ReadImage(2), support::ImageBytes(2));
    EXPECT_EQ(world.ReadImage(7), support::ImageBytes(7));
}

// The network drops after the fifth image of a full download: the sixth waits in the offline
// queue and is tried once a second.
TEST(BoardFullDownload, OfflineImageWaitsInTheQueueUntilTheNetworkReturns) {
    struct Case {
        const char* name;
        double backOnlineAt;  // < 0: stays offline
    };
    for (const Case& c : {Case{"network returns", 2.0}, Case{"network stays down", -1}}) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        support::ServeContent(world.Http(), 1, 9);
        world.Http().Reply(support::ImageUrl(4), FakeReply::Bytes(support::ImageBytes(4), 0.5));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(0.25);
        world.SetReachable(false);
        world.RunFor(1.5);  // the fifth arrives at 0.5, the sixth is retried at 1.5
        EXPECT_EQ(board.ReUrlList(), std::vector<std::string>{support::ImageUrl(5)});
        EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(5)), 0);
        if (c.backOnlineAt > 0) {
            world.RunFor(c.backOnlineAt - world.Now());
            world.SetReachable(true);
        }
        world.RunFor(10.5 - world.Now());

        if (c.backOnlineAt > 0) {
            EXPECT_TRUE(board.IsDown());
            EXPECT_EQ(world.TimesOf("loadText2dCount = 9"), std::vector<double>{2.5});
            EXPECT_TRUE(board.ReUrlList().empty());
            EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(5)), 1);
            EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(8)), 1);
        } else {
            EXPECT_TRUE(support::IsGivenUp(board));
            EXPECT_FALSE(board.IsDown());
            EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(5)), 0);
            EXPECT_EQ(board.ReUrlList().size(), 1u);  // at most one pair, moved head to tail
        }
        EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
    }
}

// Given up is final: the offline queue's retries, the watchdog's other ticks and every other
// delayed call return at once, so with the network back nothing more is fetched or laid out.
TEST(BoardFullDownload, BoardThatGaveUpStaysGivenUpWhenTheNetworkReturns) {
    TestWorld world;
    support::ServeContent(world.Http(), 1, 9);
    world.Http().Reply(support::ImageUrl(4), FakeReply::Bytes(support::ImageBytes(4), 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(0.25);
    world.SetReachable(false);
    world.RunFor(10.0);  // the watchdog gives up at 10 s
    ASSERT_TRUE(support::IsGivenUp(board));
    const std::size_t requests = world.Requests().size();
    const std::size_t lines = world.Lines().size();

    world.SetReachable(true);
    world.RunFor(20);
    EXPECT_EQ(world.Requests().size(), requests);
    EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(5)), 0);
    EXPECT_FALSE(board.IsDown());
    EXPECT_EQ(world.Count("SetButtonImg"), 0);
    EXPECT_EQ(world.Lines().size(), lines) << "not a line more";
    EXPECT_EQ(world.Engine().PendingDelayedCalls(), 0u);
    EXPECT_FALSE(world.HasCachedImage(5));
}

TEST(BoardMissingImages, NetworkDownGivesUpAtTheFourthAttempt) {
    TestWorld world;
    support::WarmCache(world, 5, 9, {3});
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5", 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(0.25);
    world.SetReachable(false);

    world.RunFor(3.2);  // attempts at 0.5, 1.5, 2.5 and 3.5
    EXPECT_EQ(board.ImageDownLoadCount(), 3);
    EXPECT_FALSE(support::IsGivenUp(board));
    world.RunFor(0.1);
    EXPECT_EQ(board.ImageDownLoadCount(), 4);
    EXPECT_TRUE(support::IsGivenUp(board));
    EXPECT_FALSE(board.IsDown());
    EXPECT_EQ(world.RequestedUrls(), std::vector<std::string>{support::VersionUrl()});
}

// A failed image request ends the pass at once, in either mode: no retry, no layout.
TEST(BoardImages, FailedRequestGivesUpWithoutRetryOrLayout) {
    struct Case {
        const char* name;
        bool fullDownload;
    };
    for (const Case& c : {Case{"full download", true}, Case{"missing-image mode", false}}) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        if (c.fullDownload) {
            support::ServeContent(world.Http(), 1, 9);
        } else {
            support::WarmCache(world, 5, 9, {3, 6});
            world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
            support::ServeImages(world.Http(), 9);
        }
        world.Http().Reply(support::ImageUrl(3), FakeReply::Status(404, "", 0.5));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(0.5);

        EXPECT_TRUE(support::IsGivenUp(board));
        EXPECT_EQ(world.Count("HTTP/1.1 404 Not Found"), 1);
        EXPECT_EQ(board.CoroutinesList().empty(), false);
        world.RunFor(2);
        EXPECT_TRUE(board.CoroutinesList().empty());  // stopped a second after the give-up
        EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(3)), 1);
        EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(c.fullDownload ? 4 : 6)), 0);
        EXPECT_EQ(world.Count("loadText2dCount = 9"), 0);
        EXPECT_EQ(world.Count("loadText2dCount = 8"), 0);
        EXPECT_FALSE(board.IsDown());
        EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
    }
}

// An image that cannot be written during the full download is shown all the same: the slot
// fill finds it missing and fetches it again.
TEST(BoardImages, ImageThatCannotBeSavedIsFetchedAgainForItsSlot) {
    TestWorld world;
    support::ServeContent(world.Http(), 1, 9);
    std::filesystem::create_directories(world.ImagePath(4));  // a folder takes the file's name
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);

    EXPECT_TRUE(board.IsDown());
    EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(4)), 2);
    const std::string shown = board::ShownPath(world.ImagePath(4).string());
    EXPECT_EQ(world.Count("Failed To Save Image Data to: " + shown), 2);
    EXPECT_EQ(world.Count("Failed To Load Data from: " + shown), 1);
    EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(4)), 4);
    EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
}

TEST(BoardImages, CacheFolderThatCannotBeCreatedStallsTheDownload) {
    TestWorld world;
    support::ServeContent(world.Http(), 1, 9);
    world.Http().Reply(support::ImageUrl(0), FakeReply::Bytes(support::ImageBytes(0), 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    // The catalogue is saved; then the folder is replaced by a file before the first image.
    world.RunFor(0.25);
    std::filesystem::remove_all(world.CacheFolder());
    { std::ofstream(world.CacheFolder()) << "not a folder"; }
    world.RunFor(1);

    EXPECT_EQ(world.Lines(platform::LogLevel::Error).size(), 1u);
    EXPECT_TRUE(world.Lines(platform::LogLevel::Warning).empty());
    EXPECT_EQ(world.Http().RequestCount(support::ImageUrl(1)), 0);
    EXPECT_FALSE(board.IsDown());
    EXPECT_FALSE(support::IsGivenUp(board));
}

// With more than nine entries a slot number is not the key: missing-image mode fetches the key
// the selection holds at the slot and puts its image into that slot.
TEST(BoardMissingImages, FetchesTheSelectedKeyOfEachSlotFromALargerCatalogue) {
    TestWorld world;
    // Only the featured image is cached, so every other slot is fetched.
    std::vector<int> missing;
    for (int k = 1; k < 30; ++k)
        missing.push_back(k);
    support::WarmCache(world, 5, 30, missing);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    support::ServeImages(world.Http(), 30);
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);

    ASSERT_TRUE(board.IsDown());
    const auto& selected = board.SelectedGameUiIndex();
    ASSERT_NE(selected, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<std::string> expected = {support::VersionUrl()};
    for (std::size_t n = 1; n < 9; ++n)
        expected.push_back(support::ImageUrl(selected[n]));
    EXPECT_EQ(world.RequestedUrls(), expected);
    for (std::size_t n = 0; n < 9; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(static_cast<int>(n))),
                  selected[n]);
        EXPECT_TRUE(world.HasCachedImage(selected[n]));
    }
}

// Offline in missing-image mode, each retry asks again for the current image (never for an
// empty URL), and the count of offline attempts runs over all images of the pass.
TEST(BoardMissingImages, OfflineRetriesRecoverWhenTheNetworkReturns) {
    TestWorld world;
    support::WarmCache(world, 5, 9, {2, 7});
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5", 0.5));
    support::ServeImages(world.Http(), 9);
    world.Http().Reply(support::ImageUrl(2), FakeReply::Bytes(support::ImageBytes(2), 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(0.25);
    world.SetReachable(false);
    world.RunFor(1.5);  // offline attempts for slot 2 at 0.5 and 1.5
    EXPECT_EQ(board.ImageDownLoadCount(), 2);
    world.SetReachable(true);
    world.RunFor(0.5);  // the attempt at 2.5 fetches it; it arrives at 3.0
    world.SetReachable(false);
    world.RunFor(0.75);  // slot 7 is tried at once, offline: the third attempt
    EXPECT_EQ(board.ImageDownLoadCount(), 3);
    world.SetReachable(true);
    world.RunFor(2);

    EXPECT_TRUE(board.IsDown());
    EXPECT_FALSE(support::IsGivenUp(board));
    EXPECT_EQ(board.ImageDownLoadCount(), 3);
    EXPECT_EQ(world.RequestedUrls(),
              (std::vector<std::string>{support::VersionUrl(), support::ImageUrl(2),
                                        support::ImageUrl(7)}));
    EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(2)), 2);
    EXPECT_EQ(support::KeyOfTexture(*board.LoadTexture2DList().at(7)), 7);
}

}  // namespace
}  // namespace xpromo
