// The board's entry points: the single-instance lookup, ShowAds and the panels, BtnGameLink
// and the watchdog.
#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/board_fixtures.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

const char* const kNoBoardError = "Board.Show: the loaded scenes hold no active BoardAdsVesmora";

// Compares the whole log, not just the errors, so ShowAds must say nothing else. The two seconds
// that follow would reveal a pass that started anyway, through a request or a delayed call still
// pending.
TEST(BoardShow, WithoutAnActiveBoardLogsOneErrorAndDoesNothing) {
    struct Case {
        const char* name;
        const char* scene;
    };
    const Case cases[] = {
        {"no board", R"({"objects": [{"name": "Trigger", "components": [{"type": "Board"}]}]})"},
        {"inactive board", R"({"objects": [
            {"name": "Board", "active": false, "components": [{"type": "BoardAdsVesmora"}]},
            {"name": "Trigger", "components": [{"type": "Board"}]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        world.Engine().LoadScene(world.Engine().AddSceneJson(c.scene));
        support::ShowBoard(world);
        world.RunFor(2);
        EXPECT_EQ(world.Lines(), std::vector<std::string>{kNoBoardError});
        EXPECT_TRUE(world.Requests().empty());
        EXPECT_EQ(world.Engine().PendingDelayedCalls(), 0u);
    }
}

// The first Instance call picks First, which precedes Second in the scene, and that answer holds
// while First is merely inactive. Destroying First makes the next call look again and find Second.
TEST(BoardInstance, RemembersTheFirstActiveBoardUntilItIsDestroyed) {
    TestWorld world;
    world.Engine().LoadScene(world.Engine().AddSceneJson(R"({"objects": [
        {"name": "First", "components": [{"type": "BoardAdsVesmora"}]},
        {"name": "Second", "components": [{"type": "BoardAdsVesmora"}]}]})"));
    platform::GameObject& first = world.Object("First");
    auto* second = world.Object("Second").GetComponent<BoardAdsVesmora>();

    EXPECT_EQ(BoardAdsVesmora::Instance(), first.GetComponent<BoardAdsVesmora>());
    first.SetActive(false);  // remembered, not looked up again
    EXPECT_EQ(BoardAdsVesmora::Instance(), first.GetComponent<BoardAdsVesmora>());
    world.Engine().DestroyObject(first);
    EXPECT_EQ(BoardAdsVesmora::Instance(), second);
}

// Offline from the start: version attempts at 0, 1, 2 and 3 s, each with its own chain of
// watchdog ticks, so the count is exactly 10 at 3 s; what follows depends on the cache.
TEST(BoardWatchdog, OfflineFromTheStartDecidesAtThreeSeconds) {
    // stored and missingImages set up the cache; the rest is the state expected after 3 and 4 s.
    // Without a stored version the give-up comes at 3 s with the count at 10; with images missing
    // it takes the tick that brings the count to 11.
    struct Case {
        const char* name;
        std::optional<int> stored;       // stored version with a catalogue of 9
        std::vector<int> missingImages;  // not in the cache
        bool shownAtThree;
        bool givenUpAtThree;
        bool givenUpAtFour;
        int limitAtFour;
    };
    const Case cases[] = {
        {"stored version, all images cached", 5, {}, true, false, false, 10},
        // The first tick at 4 s passes 10 and gives up; the three other chains end unseen.
        {"stored version, images missing", 5, {2, 7}, false, false, true, 11},
        {"no stored version", std::nullopt, {}, false, true, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        if (c.stored)
            support::WarmCache(world, *c.stored, 9, c.missingImages);
        world.SetReachable(false);
        BoardAdsVesmora& board = support::LoadBoard(world);
        support::ShowBoard(world);

        world.RunFor(3.0);
        EXPECT_EQ(world.TimesOf("CheckVersion"), (std::vector<double>{0, 1, 2, 3}));
        // A chain ticks at its start and then once a second. At 3 s the chains begun at 0, 1, 2
        // and 3 s have ticked 4, 3, 2 and 1 times, which makes 10.
        EXPECT_EQ(board.LimitCount(), 10);
        EXPECT_EQ(board.IsDown(), c.shownAtThree);
        EXPECT_EQ(support::IsGivenUp(board), c.givenUpAtThree);

        world.RunFor(1.0);
        EXPECT_EQ(support::IsGivenUp(board), c.givenUpAtFour);
        // After Shown the four chains end quietly; after a give-up no tick counts any more.
        EXPECT_EQ(board.LimitCount(), c.limitAtFour);
        EXPECT_TRUE(world.Requests().empty());
        EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
    }
}

// With no answer there is no second attempt, so a single watchdog chain counts. Its ticks at 0 to
// 9 s make 10, which is still allowed, and the tick at 10 s makes 11 and gives up. The checks at
// 9.9 and 10.1 s sit on either side of it.
TEST(BoardWatchdog, ServerThatNeverAnswersIsGivenUpTenSecondsAfterTheFirstAttempt) {
    TestWorld world;
    world.Http().Reply(support::VersionUrl(), FakeReply::Never());
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);

    world.RunFor(9.9);
    EXPECT_FALSE(support::IsGivenUp(board));
    EXPECT_EQ(board.LimitCount(), 10);
    EXPECT_EQ(world.Http().InFlight(), 1u);

    world.RunFor(0.2);
    EXPECT_TRUE(support::IsGivenUp(board));
    EXPECT_EQ(board.LimitCount(), 11);
    // Giving up must leave nothing behind: no listed or live routine, no open request and no
    // pending call that could restart the pass.
    EXPECT_TRUE(board.CoroutinesList().empty());
    EXPECT_EQ(world.Engine().LiveRoutines(), 0u);
    EXPECT_EQ(world.Http().InFlight(), 0u);  // stopping the routine cancelled its request
    EXPECT_EQ(world.Count("CheckVersion"), 1);
    EXPECT_EQ(world.Engine().PendingDelayedCalls(), 0u);
}

// A pass that reached Shown, with the cache warm and the server's version unchanged.
class ShownBoard : public ::testing::Test {
protected:
    // The reply is registered before the pass starts, because the first version attempt comes at
    // once. A failed assertion in SetUp keeps the test body from running, so the tests can rely on
    // a shown board.
    void SetUp() override {
        support::WarmCache(world, 5, 9);
        world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
        board = &support::LoadBoard(world);
        support::ShowBoard(world);
        world.RunFor(1.5);
        ASSERT_TRUE(board->IsDown());
    }
    platform::GameObject& Portrait() { return world.Object("Board/Portrait"); }
    platform::GameObject& Landscape() { return world.Object("Board/Landscape"); }

    TestWorld world;
    BoardAdsVesmora* board = nullptr;
};

// Repeats ShowAds at three screen sizes. Portrait needs more height than width: 1080x1920 gives
// it, while 1000x1000 is square and gets the landscape panel.
TEST_F(ShownBoard, LaterShowAdsOnlySwitchesToThePanelOfTheScreen) {
    EXPECT_TRUE(Portrait().ActiveSelf());
    EXPECT_FALSE(Landscape().ActiveSelf());
    // SetUp has already run a pass that sent a request, so the check at the end compares with this
    // number and not with zero.
    const std::size_t requests = world.Requests().size();
    struct Case {
        int width, height;
        bool portrait;
    };
    const Case cases[] = {{1920, 1080, false}, {1080, 1920, true}, {1000, 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        world.SetScreenSize(c.width, c.height);
        support::ShowBoard(world);
        world.RunFor(1);
        EXPECT_EQ(Portrait().ActiveSelf(), c.portrait);
        EXPECT_EQ(Landscape().ActiveSelf(), !c.portrait);
        EXPECT_TRUE(world.Object("Board/SourceGrid").ActiveSelf());
    }
    EXPECT_EQ(world.Requests().size(), requests);
    EXPECT_EQ(world.Count("CheckVersion"), 1);
    EXPECT_EQ(world.Count("LoadCsv"), 1);
    EXPECT_EQ(world.Count("SetButtonImg"), 1);
}

TEST_F(ShownBoard, HideAdsThenShowAdsBringsBackThePanelWithItsImages) {
    // Pairs of slot name and texture address. Comparing addresses demands the very same texture
    // objects, so images loaded afresh would fail even if they looked alike.
    std::vector<std::pair<std::string, const platform::Texture*>> before;
    for (platform::ImageSlot* slot : board->VerticalRawImage()) {
        before.emplace_back(slot->Object().Name(), slot->texture.get());
    }
    world.Engine().Call(*board, "HideAds");
    EXPECT_FALSE(Portrait().ActiveSelf());
    EXPECT_FALSE(Landscape().ActiveSelf());

    support::ShowBoard(world);
    EXPECT_TRUE(Portrait().ActiveSelf());
    EXPECT_FALSE(Landscape().ActiveSelf());
    std::vector<std::pair<std::string, const platform::Texture*>> after;
    // Collected from the panel's children this time, so the board's own list and the scene must
    // agree on slots and order too.
    for (auto* slot : Portrait().GetComponentsInChildren<platform::ImageSlot>()) {
        after.emplace_back(slot->Object().Name(), slot->texture.get());
    }
    EXPECT_EQ(after, before);
}

// The digit at the end of the slot name is a position in the selection, and the entry there is the
// catalogue key whose link opens. For Button05 that is position 5, then the link of whichever key
// SelectedGameUiIndex holds at 5.
TEST_F(ShownBoard, SlotNameLeadsThroughTheSelectionToTheLink) {
    struct Case {
        const char* name;
        std::size_t position;
    };
    const Case cases[] = {{"Button05", 5}, {"Button00", 0}, {"Button08", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::GameObject& slot = world.Engine().CreateObject(c.name);
        world.Engine().Call(*board, "BtnGameLink", slot);
        // Index 7 is the last character of an eight-character name, so a new case needs a name of
        // that length.
        const std::string digit(1, c.name[7]);
        EXPECT_TRUE(support::HasLinesInOrder(
            world.Lines(), {std::string("strName = ") + c.name, "strName.Substring = " + digit,
                            "num = " + digit}));
        ASSERT_FALSE(world.OpenedUrls().empty());
        EXPECT_EQ(world.OpenedUrls().back(),
                  support::LinkUrl(board->SelectedGameUiIndex().at(c.position)));
    }
    EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
}

// The last character decides: Button0- fails although it contains a digit. Button09 does end in a
// digit, but nine selected entries give positions 0 to 8, so 9 is one too far.
TEST_F(ShownBoard, BtnGameLinkThatCannotResolveOpensNothingAndLogsOneError) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"Slot", "BtnGameLink: slot \"Slot\" does not end in a digit"},
        {"Button0-", "BtnGameLink: slot \"Button0-\" does not end in a digit"},
        {"", "BtnGameLink: the tapped slot has an empty name"},
        {"Button09", "selection position 9 is beyond the 9 selected entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::GameObject& slot = world.Engine().CreateObject(c.name);
        // The log grows across the cases, so each one is measured against the count before its
        // call.
        const std::size_t errors = world.Lines(platform::LogLevel::Error).size();
        world.Engine().Call(*board, "BtnGameLink", slot);
        auto lines = world.Lines(platform::LogLevel::Error);
        ASSERT_EQ(lines.size(), errors + 1);
        EXPECT_EQ(lines.back(), c.error);
    }
    EXPECT_TRUE(world.OpenedUrls().empty());
}

// Taps both kinds of slot before any ShowAds. Slot3 goes through the selection, which is empty,
// while Featured asks the catalogue for key 0 directly, so the two errors differ. The taps leave
// IsFirst true.
TEST(BoardLink, BeforeAnyCatalogueNothingOpens) {
    TestWorld world;
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::Tap(world, world.Object("Board/Portrait/Slot3"));
    support::Tap(world, world.Object("Board/Portrait/Featured"));
    EXPECT_EQ(world.Lines(platform::LogLevel::Error),
              (std::vector<std::string>{"selection position 3 is beyond the 0 selected entries",
                                        "BtnGameLink: the catalogue has no link for key 0"}));
    EXPECT_TRUE(world.OpenedUrls().empty());
    EXPECT_TRUE(board.IsFirst());
}

// The file order 3, 1, 2, 0 puts key 3 at selection position 0, so a lookup by position would open
// the link of key 3 and fail the test.
TEST(BoardLink, FeaturedSlotOpensCatalogueKeyZeroNotSelectionPositionZero) {
    TestWorld world;
    // Key 3 on the first data line, key 0 on the fourth.
    std::string text = "name,key,image,link\r\n";
    for (int key : {3, 1, 2, 0, 4, 5, 6, 7, 8})
        text += support::CatalogueLine(key) + "\r\n";
    support::WarmCache(world, 5, 9);
    // Must follow WarmCache, whose catalogue this text replaces.
    world.WriteCatalogue(text);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);
    ASSERT_TRUE(board.IsDown());
    // Without this the test would prove nothing: were key 0 in front, both lookups would open the
    // same link.
    ASSERT_EQ(board.SelectedGameUiIndex().front(), 3);

    support::Tap(world, world.Object("Board/Portrait/Featured"));
    EXPECT_EQ(world.OpenedUrls(), std::vector<std::string>{support::LinkUrl(0)});
}

// A catalogue fetched over plain HTTP decides what a tap opens: only links whose scheme is on
// the allow-list (the setting board.link_schemes) open; another one is named in one warning.
struct LinkCase {
    // Also becomes the suffix of the test name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    std::string link;
    std::optional<std::string> schemes;  // the setting, when stored
    bool opens;
};

// A failing case names itself in the first line of its message.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardLinkScheme : public ::testing::TestWithParam<LinkCase> {};

// Gives the link under test to key 0, which the Featured slot opens, and fills keys 1 to 8 with
// ordinary lines. The link must hold no comma, since that would start another field.
TEST_P(BoardLinkScheme, OpensOnlyAllowedSchemes) {
    const LinkCase& c = GetParam();
    TestWorld world;
    std::string text = "name,key,image,link\r\n";
    text += "Game 0,0," + support::ImageUrl(0) + "," + c.link + "\r\n";
    for (int k = 1; k < 9; ++k)
        text += support::CatalogueLine(k) + "\r\n";
    support::WarmCache(world, 5, 9);
    world.WriteCatalogue(text);
    if (c.schemes)
        world.Engine().Settings().SetString("board.link_schemes", *c.schemes);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(1);
    ASSERT_TRUE(board.IsDown());

    support::Tap(world, world.Object("Board/Portrait/Featured"));
    const auto warnings = world.Lines(platform::LogLevel::Warning);
    if (c.opens) {
        EXPECT_EQ(world.OpenedUrls(), std::vector<std::string>{c.link});
        EXPECT_TRUE(warnings.empty());
    } else {
        EXPECT_TRUE(world.OpenedUrls().empty());
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.link.substr(0, 12)), std::string::npos) << warnings[0];
    }
    EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
}

// A stored setting takes the place of the default list and does not add to it: http opens by
// default but is refused under "https, market", which also shows that http does not count as a
// match for https. UpperCaseScheme shows that letter case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Links, BoardLinkScheme,
    ::testing::Values(
        LinkCase{"Https", "https://store.example/app/1", std::nullopt, true},
        LinkCase{"Http", "http://store.example/app/1", std::nullopt, true},
        LinkCase{"Market", "market://details?id=com.example.game", std::nullopt, true},
        LinkCase{"ItmsApps", "itms-apps://itunes.example/app/id1", std::nullopt, true},
        LinkCase{"UpperCaseScheme", "HTTPS://store.example/app/1", std::nullopt, true},
        LinkCase{"File", "file:///data/data/com.example/shared_prefs.xml", std::nullopt, false},
        LinkCase{"Intent", "intent://scan/#Intent;scheme=zxing;end", std::nullopt, false},
        LinkCase{"Javascript", "javascript:alert(document.cookie)", std::nullopt, false},
        LinkCase{"Content", "content://com.example.provider/secrets", std::nullopt, false},
        LinkCase{"NoScheme", "store.example/app/1", std::nullopt, false},
        LinkCase{"SettingNarrowsTheList", "http://store.example/app/1", "https, market", false},
        LinkCase{"SettingWidensTheList", "steam://run/1", "https,steam", true}),
    [](const ::testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

// The board's private operations are reached only by its own delayed calls: a scripted call or
// a tap binding naming one is an error line and starts nothing.
TEST(BoardAccess, PrivateOperationsAreNotReachableFromScenes) {
    TestWorld world;
    // The warm cache and the reply let a pass succeed, so a private operation that did run would
    // show up in the counts below.
    support::WarmCache(world, 5, 9);
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("5"));
    BoardAdsVesmora& board = support::LoadBoard(world);
    const std::vector<std::string> privates = {"CheckVersion", "CheckCsvDocument",
                                               "CheckActiveTime", "SetStopCoroutines",
                                               "SetActiveLoadImage"};
    for (const std::string& op : privates)
        world.Engine().Call(board, op);
    platform::GameObject& button = world.Engine().CreateObject("Sneaky");
    auto& binding = button.AddComponent<platform::TapBinding>();
    binding.target = &board.Object();
    binding.operation = "CheckVersion";
    support::Tap(world, button);
    world.RunFor(2);

    const auto errors = world.Lines(platform::LogLevel::Error);
    // The refusals appear in call order with the tap last. The size is asserted first because the
    // loop indexes into errors.
    ASSERT_EQ(errors.size(), privates.size() + 1);
    for (std::size_t i = 0; i < privates.size(); ++i) {
        EXPECT_EQ(errors[i], "Call: operation '" + privates[i] +
                                 "' of BoardAdsVesmora is private; only its own delayed calls "
                                 "reach it");
    }
    EXPECT_EQ(errors.back(),
              "tap on 'Sneaky': operation 'CheckVersion' of BoardAdsVesmora is private; a tap "
              "reaches only public operations");
    EXPECT_EQ(world.Count("CheckVersion"), 0);
    EXPECT_TRUE(world.Requests().empty());
    EXPECT_EQ(board.LimitCount(), 0);

    // The public entry point still runs the pass, whose delayed calls reach the private ones.
    support::ShowBoard(world);
    // Also proves that the refused calls left the board able to run its pass.
    world.RunFor(2);
    EXPECT_TRUE(board.IsDown());
}

}  // namespace
}  // namespace xpromo
