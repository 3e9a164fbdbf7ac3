// The utilities' sample scene under `xpromo play`: the tracker across a daylight-saving change,
// the screen kept awake, a layer scrolling.
#include <gtest/gtest.h>

#include "tests/support/play_run.h"
#include "tests/support/scoped_zone.h"

namespace xpromo {
namespace {

TEST(PlayUtilities, TheStampTakenBeforeTheClocksGoForwardCountsTheSkippedHour) {
    support::ScopedZone zone("Europe/Berlin");
    auto run = support::PlayRun::FromSamples({"samples/scenes/utilities.json"});
    run.Options().now = "2026-03-29T01:59:58";
    run.Options().fps = 2;
    run.Options().until = 3;
    const app::PlayResult result = run.Run(R"(0   watch screen.sleep_timeout
0   watch Game/TimeGet.Time
0   watch Stars.position
0.5 call Game/TimeGet.SetTime
)");
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_EQ(support::LastValue(result.report, "Game/TimeGet.Time"), 60);
    EXPECT_EQ(support::LastValue(result.report, "screen.sleep_timeout"), -1);
    EXPECT_EQ(support::LastValue(result.report, "Stars.position"), nlohmann::json({0, 5, 20}));
    EXPECT_EQ(result.report.at("errors"),
              nlohmann::json({"TimeGet on 'Game': no time stamp under \"firstPlayed\" (SetTime "
                              "stores one)"}));
}

}  // namespace
}  // namespace xpromo
