// TimeGet: minutes since a stored stamp, refreshed at wake and once a second.
#include "xpromo/utilities/time_get.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "xpromo/utilities/time_stamp.h"

namespace xpromo::utilities {

namespace {

constexpr double kFirstRefreshSeconds = 1.0;   // from start to the first repeating refresh
constexpr double kRefreshPeriodSeconds = 1.0;  // between repeating refreshes
constexpr double kTicksPerMinute = 600'000'000.0;

// Truncation toward zero, held at the limits of a 32-bit integer.
std::int32_t WholeMinutes(double minutes) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const double whole = std::trunc(minutes);
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined behaviour. 3e9 minutes gives 2147483647, and -1.5 gives -1.
    if (whole >= static_cast<double>(kMax))
        return kMax;
    if (whole <= static_cast<double>(kMin))
        return kMin;
    return static_cast<std::int32_t>(whole);
}

}  // namespace

void TimeGet::Awake() {
    GetTime();
}

void TimeGet::Start() {
    // Awake has already refreshed once, so the first repeat can wait a full period. The method is
    // named by a string, which has to change along with any renaming of GetTime.
    InvokeRepeating("GetTime", kFirstRefreshSeconds, kRefreshPeriodSeconds);
}

void TimeGet::SetTime() {
    Settings().SetString(SaveTime, FormatStamp(Wall().LocalNow()));
}

void TimeGet::GetTime() {
    const std::string text = Settings().GetString(SaveTime);
    if (text.empty()) {
        throw std::invalid_argument(
            fmt::format("TimeGet on '{}': no time stamp under \"{}\" (SetTime stores one)",
                        Object().Path(), SaveTime));
    }
    const auto stamp = ParseStamp(text);
    if (!stamp) {
        throw std::invalid_argument(
            fmt::format("TimeGet on '{}': \"{}\" under \"{}\" is not a date and time of the form "
                        "MM/dd/yyyy HH:mm:ss",
                        Object().Path(), text, SaveTime));
    }
    // Both sides are local time, so a clock, time zone or daylight saving change since the stamp
    // shifts the result, by 60 minutes for one hour.
    const auto elapsed = Wall().LocalNow() - *stamp;
    // Dividing as double keeps the fraction: 90 seconds is 900,000,000 ticks, so LateTime is 1.5
    // and Time is 1.
    LateTime = static_cast<double>(elapsed.count()) / kTicksPerMinute;
    Time = WholeMinutes(LateTime);
}

// SetTime is left public so that a TapBinding can call it; Tap refuses GetTime because it is
// registered as private.
void TimeGet::Describe(platform::TypeInfo<TimeGet>& t) {
    t.Name("TimeGet")
        .Field("SaveTime", &TimeGet::SaveTime)
        .Field("LateTime", &TimeGet::LateTime)
        .Field("Time", &TimeGet::Time)
        .Operation("SetTime", &TimeGet::SetTime)
        .Operation("GetTime", &TimeGet::GetTime, platform::Access::Private);
}

}  // namespace xpromo::utilities
