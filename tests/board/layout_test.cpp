// Selection of the nine entries, the shuffle and the layout into both orientation panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

// A board shown from a warm cache of `entries`.
BoardAdsVesmora& ShowFromCache(TestWorld& world, int entries) {
    support::WarmCache(world, 5, entries);
    // The server answers with the version already in the cache, so the board asks for neither the
    // catalogue nor an image; the version is its only request.
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    // Long enough for the layout and for the stop of the pass's routines, which follows a second
    // later.
    world.RunFor(1.5);
    return board;
}

TEST(BoardSelection, KeepsTheFirstEntryAndEightOthersInFileOrder) {
    // With 9 entries there is nothing to choose, so the selection must be every key; with 30,
    // eight of the other 29 have to be picked.
    for (int entries : {9, 30}) {
        SCOPED_TRACE(entries);
        TestWorld world;
        BoardAdsVesmora& board = ShowFromCache(world, entries);
        ASSERT_TRUE(board.IsDown());

        const auto& selected = board.SelectedGameUiIndex();
        ASSERT_EQ(selected.size(), 9u);
        EXPECT_EQ(selected.front(), 0);
        EXPECT_TRUE(std::is_sorted(selected.begin(), selected.end()));
        // Sorted order still allows equal neighbours, so the set proves that no key was picked
        // twice.
        EXPECT_EQ(std::set<int>(selected.begin(), selected.end()).size(), 9u);
        // The list is sorted and starts at 0, so checking the last key bounds them all.
        EXPECT_LT(selected.back(), entries);
        if (entries == 9) {
            EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        }
        // The selection is the catalogue's key list itself, shortened with it.
        EXPECT_TRUE(board.SelectionSharesKeyList());
        // Nine even when the catalogue holds 30: shortening the selection shortens this list too.
        EXPECT_EQ(board.WebViewIndexList().size(), 9u);
        EXPECT_EQ(world.RequestedUrls(), std::vector<std::string>{support::VersionUrl()});
    }
}

// Whatever the shuffle does, both orientation panels show the same order, each slot's name
// digit is the selection position of its image, and a tap opens that entry's link.
TEST(BoardLayout, BothPanelsAgreeAndEverySlotLeadsToItsOwnEntry) {
    // Each seed gives a repeatable selection and shuffle, so a failure under one seed can be run
    // again.
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        TestWorld world(support::WorldOptions{.seed = seed});
        BoardAdsVesmora& board = ShowFromCache(world, 30);
        ASSERT_TRUE(board.IsDown());
        const auto& selected = board.SelectedGameUiIndex();
        const auto& portrait = board.VerticalRawImage();
        const auto& landscape = board.HorizontalRawImage();
        ASSERT_EQ(portrait.size(), 9u);
        ASSERT_EQ(landscape.size(), 9u);

        // Slot 0 takes no part in the shuffle: in both panels it stays the featured slot and shows
        // key 0.
        for (auto* featured : {portrait[0], landscape[0]}) {
            EXPECT_EQ(featured->Object().Name(), "Featured");
            ASSERT_TRUE(featured->texture);
            EXPECT_EQ(support::KeyOfTexture(*featured->texture), 0);
        }
        std::set<std::string> names;
        for (std::size_t i = 1; i < 9; ++i) {
            const std::string& name = portrait[i]->Object().Name();
            EXPECT_EQ(landscape[i]->Object().Name(), name);
            EXPECT_EQ(landscape[i]->texture, portrait[i]->texture);
            ASSERT_EQ(name.size(), 8u);
            ASSERT_EQ(name.substr(0, 7), "Button0");
            // The digit is a position in the selection, not a key and not the place in the grid:
            // "Button03" stands for selected.at(3), which with 30 entries can be a key such as 11.
            const std::size_t position = static_cast<std::size_t>(name[7] - '0');
            ASSERT_TRUE(portrait[i]->texture);
            EXPECT_EQ(support::KeyOfTexture(*portrait[i]->texture), selected.at(position));
            names.insert(name);

            support::Tap(world, portrait[i]->Object());
            EXPECT_EQ(world.OpenedUrls().back(), support::LinkUrl(selected.at(position)));
            support::Tap(world, landscape[i]->Object());
            EXPECT_EQ(world.OpenedUrls().back(), support::LinkUrl(selected.at(position)));
        }
        // Eight different names mean the shuffle neither lost nor repeated a slot.
        EXPECT_EQ(names.size(), 8u);
        support::Tap(world, portrait[0]->Object());
        EXPECT_EQ(world.OpenedUrls().back(), support::LinkUrl(0));
        EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
    }
}

TEST(BoardLayout, ShuffleThatDrawsItsOwnPositionKeepsTheGridOrder) {
    TestWorld world;
    int draws = 0;
    // The source must be in place before the pass, since the shuffle draws during it. Step i gets
    // i back: the eight draws are 0 to 7, each below the limit of 8, so every slot is swapped with
    // itself.
    world.Engine().SetRandom(std::make_unique<support::FunctionRandom>(
        [&draws](int, int maxExclusive) { return draws++ % maxExclusive; }));
    BoardAdsVesmora& board = ShowFromCache(world, 9);
    ASSERT_TRUE(board.IsDown());
    // One draw for each grid slot; with nine entries the selection needs none.
    EXPECT_EQ(draws, 8);
    for (std::size_t i = 1; i < 9; ++i) {
        EXPECT_EQ(board.VerticalRawImage()[i]->Object().Name(), "Button0" + std::to_string(i));
        // With nine entries position and key are the same number, so slot i must show key i.
        EXPECT_EQ(support::KeyOfTexture(*board.HorizontalRawImage()[i]->texture),
                  static_cast<int>(i));
    }
    EXPECT_TRUE(support::HasLinesInOrder(
        world.Lines(), {"loadText2dCount = 9", "rawImage.i - 1 = 0", "loadTexture2DList.i = 1",
                        "rawImage.i - 1 = 7", "loadTexture2DList.i = 8"}));
}

TEST(BoardLayout, ShowsThePanelOfTheScreenAndStopsItsRoutinesASecondLater) {
    for (bool landscapeScreen : {false, true}) {
        SCOPED_TRACE(landscapeScreen ? "landscape" : "portrait");
        TestWorld world(landscapeScreen
                            ? support::WorldOptions{.screenWidth = 1920, .screenHeight = 1080}
                            : support::WorldOptions{});
        support::WarmCache(world, 5, 9);
        // The reply at 0.25 s sets the time of the layout: at 0.3 s the board is down while a
        // routine is still listed, and by 1.3 s the stop, due a second after the layout, has
        // happened.
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5", 0.25));
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(0.3);
        ASSERT_TRUE(board.IsDown());
        EXPECT_EQ(world.Object("Board/Portrait").ActiveSelf(), !landscapeScreen);
        EXPECT_EQ(world.Object("Board/Landscape").ActiveSelf(), landscapeScreen);
        EXPECT_EQ(board.CoroutinesList().size(), 1u);
        world.RunFor(1);
        EXPECT_TRUE(board.CoroutinesList().empty());
        // Routines are also stopped after a give-up, so this tells the normal end from a failed
        // one.
        EXPECT_FALSE(support::IsGivenUp(board));
    }
}

// Panels switched off during the pass yield no slots, and the layout stops with an error.
TEST(BoardLayout, PanelHiddenBeforeTheLayoutStallsThePass) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    // The delay leaves the pass waiting for the version when the panels are hidden, so the layout
    // comes after the hide.
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5", 0.5));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.Engine().Call(board, "HideAds");
    world.RunFor(1);
    // The whole list is compared: the layout stops at the first slot it looks up, so the landscape
    // panel adds no second error.
    EXPECT_EQ(world.Lines(platform::LogLevel::Error),
              std::vector<std::string>{"portrait panel (small_ImagePanel 1) has no active slot "
                                       "0; it holds 0 active slots"});
    EXPECT_FALSE(board.IsDown());
}

// Traced from {a, b, c}: step 0 swaps with 2 and gives {c, b, a}, step 1 swaps with 2 and gives
// {c, a, b}, step 2 swaps with 0 and gives {b, a, c}. A range that shrank at each step would fail
// the limit checks below.
TEST(ShuffleArray, DrawsFromTheWholeArrayOnEveryStep) {
    platform::ImageSlot a, b, c;
    std::vector<int> draws = {2, 2, 0};  // the last draw is below i: not Fisher-Yates
    std::size_t next = 0;
    BoardAdsVesmora::ShuffleArray sa([&](int minInclusive, int maxExclusive) {
        EXPECT_EQ(minInclusive, 0);
        EXPECT_EQ(maxExclusive, 3);
        // A fourth draw would make at() throw, so the shuffle may take no more than one draw per
        // slot.
        return draws.at(next++);
    });
    auto array =
        std::make_shared<BoardAdsVesmora::SlotArray>(BoardAdsVesmora::SlotArray{&a, &b, &c});
    // The setter returns the object itself, so calls can be chained.
    EXPECT_EQ(&sa.SetArrImage(array), &sa);
    EXPECT_EQ(sa.SetShuffle(), array);  // in place
    EXPECT_EQ(*sa.GetArrImage(), (BoardAdsVesmora::SlotArray{&b, &a, &c}));
}

}  // namespace
}  // namespace xpromo
