// TimeGet: minutes since a stored stamp, refreshed at wake and once a second.
#include "xpromo/utilities/time_get.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/scoped_zone.h"
#include "tests/support/test_world.h"

namespace xpromo {
namespace {

using support::ScopedZone;
using support::TestWorld;
using utilities::TimeGet;

// SaveTime names the settings key that holds the stamp, so the tests read and write the stamp
// under "start".
constexpr const char* kClockScene = R"({"name": "clock", "objects": [{"name": "Clock",
  "components": [{"type": "TimeGet", "fields": {"SaveTime": "start"}}]}]})";

// The text is read in the current time zone, so a ScopedZone has to be in place before the call. A
// failed ASSERT_TRUE leaves only this helper; the calling test goes on with its clock unset.
void SetLocalNow(TestWorld& world, const char* local) {
    auto utc = host::ParseLocalTime(local);
    ASSERT_TRUE(utc) << local;
    world.Engine().SetWallClock(*utc);
}

// The component refreshes as it wakes, so the stamp and the wall clock that a test wants counted
// must be set before this call.
void LoadClock(TestWorld& world) {
    world.Engine().LoadScene(world.Engine().AddSceneJson(kClockScene));
}

// The members must be named in this order in the designated initialisers below. Those left out
// take the defaults here: no stamp, UTC, no SetTime call and no running time, which leaves only
// the refresh at wake.
struct ElapsedCase {
    const char* name;
    const char* zone = "UTC";
    const char* stamp = nullptr;  // stored before the scene loads; nullptr for none
    const char* localNow;         // the wall clock when the scene loads
    double setTimeAt = -1;        // engine time of a SetTime call; negative for none
    double runSeconds = 0;
    double lateTime;
    int time;
    std::size_t errors = 0;
};

// A failing case names itself in the first line of its message.
void PrintTo(const ElapsedCase& c, std::ostream* os) {
    *os << c.name;
}

class Elapsed : public testing::TestWithParam<ElapsedCase> {};

TEST_P(Elapsed, LateTimeAndTimeFollowTheStampAndTheLocalClock) {
    const ElapsedCase& c = GetParam();
    ScopedZone zone(c.zone);
    TestWorld world;
    if (c.stamp)
        world.Engine().Settings().SetString("start", c.stamp);
    // Zone, stamp and clock come before the load, because the refresh at wake already uses all
    // three.
    SetLocalNow(world, c.localNow);
    LoadClock(world);
    auto& clock = world.Find<TimeGet>();
    if (c.setTimeAt >= 0) {
        world.RunFor(c.setTimeAt);
        world.Engine().Call(clock, "SetTime");
        // Runs only the rest, so runSeconds is the total: 0.7 s before SetTime and 0.8 s after it
        // make 1.5 s.
        world.RunFor(c.runSeconds - c.setTimeAt);
    } else {
        world.RunFor(c.runSeconds);
    }
    // The tolerance is relative, with a floor of 1e-9 minutes for small values. For 1440 minutes
    // it is 1.44e-6.
    EXPECT_NEAR(clock.LateTime, c.lateTime, 1e-9 * std::max(1.0, std::abs(c.lateTime)));
    EXPECT_EQ(clock.Time, c.time);
    EXPECT_EQ(world.Lines(platform::LogLevel::Error).size(), c.errors);
}

const ElapsedCase kElapsed[] = {
    {.name = "NoStampFailsEverySecondAndKeepsZero",
     .localNow = "2026-06-15T12:00:00",
     .runSeconds = 3.5,
     .lateTime = 0,
     .time = 0,
     .errors = 4},
    // The stamp loses the 0.7 s, and the refresh at 1 s reads it.
    {.name = "JustAfterSetTime",
     .localNow = "2026-06-15T12:00:00",
     .setTimeAt = 0.7,
     .runSeconds = 1.5,
     .lateTime = 1.0 / 60,
     .time = 0,
     .errors = 1},
    {.name = "NinetySeconds",
     .stamp = "06/15/2026 12:00:00",
     .localNow = "2026-06-15T12:01:30",
     .lateTime = 1.5,
     .time = 1},
    {.name = "ClockHalfAMinuteBeforeTheStamp",
     .stamp = "06/15/2026 12:00:30",
     .localNow = "2026-06-15T12:00:00",
     .lateTime = -0.5,
     .time = 0},
    {.name = "ClockOnePointSevenMinutesBeforeTheStamp",
     .stamp = "06/15/2026 12:01:42",
     .localNow = "2026-06-15T12:00:00",
     .lateTime = -1.7,
     .time = -1},
    // 60 minutes pass while the clocks go forward an hour.
    {.name = "SixtyMinutesAcrossSpringForward",
     .zone = "Europe/Berlin",
     .stamp = "03/29/2026 01:30:00",
     .localNow = "2026-03-29T01:30:00",
     .runSeconds = 3600.5,
     .lateTime = 120,
     .time = 120},
    // 120 minutes pass while the clocks go back an hour.
    {.name = "TwoHoursAcrossFallBack",
     .zone = "Europe/Berlin",
     .stamp = "10/25/2026 01:30:00",
     .localNow = "2026-10-25T01:30:00",
     .runSeconds = 7200.5,
     .lateTime = 60,
     .time = 60},
    {.name = "ADayLaterAtWake",
     .stamp = "06/14/2026 12:00:00",
     .localNow = "2026-06-15T12:00:00",
     .lateTime = 1440,
     .time = 1440},
    {.name = "ClockFarBeforeTheStampSaturates",
     .stamp = "12/31/9999 23:59:59",
     .localNow = "2026-06-15T12:00:00",
     .lateTime = -4193679599.983333,
     .time = INT_MIN},
};
INSTANTIATE_TEST_SUITE_P(Cases, Elapsed, testing::ValuesIn(kElapsed),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TimeGet, WithoutAStampTheRefreshFailsOnceASecondUntilSetTimeStoresOne) {
    TestWorld world;
    SetLocalNow(world, "2026-06-15T12:00:00");
    LoadClock(world);
    world.RunFor(3.5);
    const std::string error =
        "TimeGet on 'Clock': no time stamp under \"start\" (SetTime stores one)";
    // The failure at 0 is the refresh at wake. The others show that a failed refresh does not end
    // the one-second repeat.
    EXPECT_EQ(world.TimesOf(error), (std::vector<double>{0, 1, 2, 3}));

    // SetTime runs at 3.5 s and stores 12:00:03, without the fraction. The last refresh within the
    // next 60 s comes at 63 s and reads 12:01:03, so exactly one minute has passed. The error
    // count stays at 4 because each refresh since then found a stamp.
    world.Engine().Call(world.Find<TimeGet>(), "SetTime");
    world.RunFor(60);
    EXPECT_EQ(world.Count(error), 4);
    EXPECT_NEAR(world.Find<TimeGet>().LateTime, 60.0 / 60, 1e-9);
    EXPECT_EQ(world.Find<TimeGet>().Time, 1);
}

TEST(TimeGet, SetTimeStoresTheLocalDateAndTimeInOneFixedForm) {
    ScopedZone zone("Europe/Berlin");
    TestWorld world;
    // 12:05:09.900 UTC is 14:05:09.900 in Berlin, where June is two hours ahead. The expected
    // stamp ends in 09, so the fraction is dropped and not rounded up. The zone must be set first,
    // or the hour would differ.
    world.Engine().SetWallClock(std::chrono::sys_days{std::chrono::June / 15 / 2026} +
                                std::chrono::hours{12} + std::chrono::minutes{5} +
                                std::chrono::seconds{9} + std::chrono::milliseconds{900});
    LoadClock(world);
    world.Engine().Call(world.Find<TimeGet>(), "SetTime");
    EXPECT_EQ(world.Engine().Settings().GetString("start"), "06/15/2026 14:05:09");
}

TEST(TimeGet, AStampSurvivesARestartAndTheRefreshAtWakeCountsTheDayClosed) {
    TestWorld world;
    SetLocalNow(world, "2026-06-15T12:00:00");
    LoadClock(world);
    world.Engine().Call(world.Find<TimeGet>(), "SetTime");

    // Only the stored settings carry the stamp across, so the clock has to be set and the scene
    // loaded again. No time is run afterwards: the 1440.5 minutes, a day and 30 s, come from the
    // refresh at wake alone.
    world.Restart();
    SetLocalNow(world, "2026-06-16T12:00:30");
    LoadClock(world);
    EXPECT_NEAR(world.Find<TimeGet>().LateTime, 1440.5, 1e-9);
    EXPECT_EQ(world.Find<TimeGet>().Time, 1440);
}

struct BadStampCase {
    const char* name;
    const char* text;
};

// A failing case names itself in the first line of its message.
void PrintTo(const BadStampCase& c, std::ostream* os) {
    *os << c.name;
}

class BadStamp : public testing::TestWithParam<BadStampCase> {};

// A valid stamp is read at wake first, so that there are values to keep: 90 s give 1.5 and 1. The
// bad text then replaces it, and the run of 1.5 s holds one refresh, at 1 s, hence one error. Had
// that refresh still counted from the old stamp, LateTime would have grown by 1/60, which the
// exact comparison would catch.
TEST_P(BadStamp, IsAFormatErrorAndTheValuesStay) {
    TestWorld world;
    world.Engine().Settings().SetString("start", "06/15/2026 12:00:00");
    SetLocalNow(world, "2026-06-15T12:01:30");
    LoadClock(world);
    world.Engine().Settings().SetString("start", GetParam().text);
    world.RunFor(1.5);
    EXPECT_EQ(world.Count("TimeGet on 'Clock': \"" + std::string(GetParam().text) +
                          "\" under \"start\" is not a date and time of the form MM/dd/yyyy "
                          "HH:mm:ss"),
              1);
    EXPECT_EQ(world.Find<TimeGet>().LateTime, 1.5);
    EXPECT_EQ(world.Find<TimeGet>().Time, 1);
}

// The month comes first, so 15/06 has no valid month. The other texts show that the day must exist
// in that month and year, that both digits are required, and that nothing may follow the seconds.
const BadStampCase kBadStamps[] = {
    {.name = "DayAndMonthExchanged", .text = "15/06/2026 12:00:00"},
    {.name = "DayBeyondTheMonth", .text = "02/30/2026 12:00:00"},
    {.name = "NotALeapYear", .text = "02/29/2025 12:00:00"},
    {.name = "YearZero", .text = "01/01/0000 12:00:00"},
    {.name = "HourTwentyFour", .text = "06/15/2026 24:00:00"},
    {.name = "TrailingText", .text = "06/15/2026 12:00:00 PM"},
    {.name = "ShortMonth", .text = "6/15/2026 12:00:00"},
    {.name = "OtherForm", .text = "2026-06-15T12:00:00"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadStamp, testing::ValuesIn(kBadStamps),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace xpromo
