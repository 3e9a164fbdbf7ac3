// A fresh catalogue that the read would refuse, or a reply other than 200, never replaces the
// cached one.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "tests/support/board_fixtures.h"

namespace xpromo {
namespace {

using board::BoardAdsVesmora;
using support::FakeReply;
using support::TestWorld;

// A fresh catalogue that the read would refuse, or a reply other than 200, never replaces the
// cached catalogue: the attempts count as failed, the pass falls back to the cache and the
// stored version goes back, so the next pass, with the server mended, fetches that version.
struct BadCatalogueCase {
    const char* name;
    FakeReply reply;
};

// A failing case names itself in the first line of its message.
void PrintTo(const BadCatalogueCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardFreshCatalogue : public ::testing::TestWithParam<BadCatalogueCase> {};

TEST_P(BoardFreshCatalogue, IsRefusedAndFetchedAgainByTheNextPass) {
    TestWorld world;
    support::WarmCache(world, 5, 9);
    const std::string cached = world.ReadCatalogue();
    world.Http().Reply(support::VersionUrl(), FakeReply::Ok("6"));
    world.Http().Reply(support::CatalogueUrl(6), GetParam().reply);
    support::ServeImages(world.Http(), 12);
    BoardAdsVesmora& board = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(4);

    EXPECT_TRUE(board.IsDown()) << "shown from the cache";
    EXPECT_EQ(world.Http().RequestCount(support::CatalogueUrl(6)), 4);
    EXPECT_EQ(world.ReadCatalogue(), cached);
    EXPECT_EQ(world.StoredVersion(), 5);
    EXPECT_EQ(world.Count("CheckWebViewImage"), 0);

    world.Http().Reply(support::CatalogueUrl(6), FakeReply::Ok(support::CatalogueText(12)));
    world.Restart();
    BoardAdsVesmora& again = support::LoadBoard(world);
    support::ShowBoard(world);
    world.RunFor(2);
    EXPECT_TRUE(again.IsDown());
    EXPECT_EQ(world.StoredVersion(), 6);
    EXPECT_EQ(world.ReadCatalogue(), support::CatalogueText(12));
    EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
}

std::string HalfOf(std::string text) {
    text.resize(text.size() / 2);
    return text;
}

std::string WithRepeatedKey() {
    std::string text = support::CatalogueText(12);
    const std::string line = support::CatalogueLine(7);
    text.replace(text.find(line), line.size(), support::CatalogueLine(3));
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BoardFreshCatalogue,
    ::testing::Values(
        BadCatalogueCase{"PartialContent",
                         FakeReply::Status(206, HalfOf(support::CatalogueText(12)))},
        BadCatalogueCase{"NotModifiedEmpty", FakeReply::Status(304)},
        BadCatalogueCase{"NoContent", FakeReply::Status(204)},
        BadCatalogueCase{"RedirectWithoutLocation", FakeReply::Status(302)},
        BadCatalogueCase{"EightEntries", FakeReply::Ok(support::CatalogueText(8))},
        BadCatalogueCase{"RepeatedKey", FakeReply::Ok(WithRepeatedKey())},
        BadCatalogueCase{"HtmlPage",
                         FakeReply::Ok("<!DOCTYPE html>\n<html><head><title>Service "
                                       "Unavailable</title></head>\n<body>Try again, later.</"
                                       "body></html>\n")},
        BadCatalogueCase{"MoreThanTenThousandEntries",
                         FakeReply::Ok(support::CatalogueText(10001))},
        BadCatalogueCase{"KeyMinusOne",
                         FakeReply::Ok(support::CatalogueText(12).replace(
                             support::CatalogueText(12).find("Game 11,11"), 10, "Game 11,-1"))}),
    [](const ::testing::TestParamInfo<BadCatalogueCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace xpromo
