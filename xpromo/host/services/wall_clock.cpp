/*
 * Converts between UTC instants and local civil time, and keeps a clock whose reading can be set.
 * HostWallClock::LocalNow passes UtcNow's instant through LocalTicks, so both readings share one
 * source. ParseLocalTime goes the other way, from text to an instant, by way of mktime. The real
 * clock stores an offset from the system clock, the virtual one a base instant and the engine time
 * that belongs to it.
 */
#include "xpromo/host/services/wall_clock.h"

#include <time.h>

#include <charconv>
#include <cmath>

namespace xpromo::host {

namespace {

using Ticks = platform::WallClock::Ticks;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years start in March here, so a leap day is the last day of its year; January and February
    // count to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and
    // year 399 of it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // 1 January 1970 is month 10 counted from March, so doy is 306; with era 4 and yoe 369, doe is
    // 135080 and the result is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    std::from_chars(text.data() + at, text.data() + at + count, out);
    return true;
}

}  // namespace

Ticks LocalTicks(SystemTime utc) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<Ticks>(utc.time_since_epoch());
    // floor keeps the fraction non-negative before 1970: -0.5 s splits into -1 s and +0.5 s.
    auto whole = floor<seconds>(sinceEpoch);
    const Ticks fraction = sinceEpoch - whole;
    const time_t t = static_cast<time_t>(whole.count());
    tm local{};
    localtime_r(&t, &local);
    // The local fields are counted as if they were UTC, so the result carries the zone's offset.
    const std::int64_t days =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday));
    const std::int64_t secs =
        days * 86400 + local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    return duration_cast<Ticks>(seconds(secs)) + fraction;
}

std::optional<SystemTime> ParseLocalTime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) ||
        !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (year < kFirstClockYear || year > kLastClockYear)
        return std::nullopt;
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 makes mktime work out itself whether daylight saving time applies on that date.
    fields.tm_isdst = -1;
    tm asked = fields;
    const time_t t = mktime(&fields);
    // mktime normalises what is out of range (31 February, a skipped hour): refuse those.
    if (t == static_cast<time_t>(-1) && !(year == 1969 && month == 12 && day == 31))
        return std::nullopt;
    // An hour of 24 passes the digit checks but comes back as 00 on the next day, so it is refused
    // here.
    if (fields.tm_year != asked.tm_year || fields.tm_mon != asked.tm_mon ||
        fields.tm_mday != asked.tm_mday || fields.tm_hour != asked.tm_hour ||
        fields.tm_min != asked.tm_min || fields.tm_sec != asked.tm_sec) {
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(t);
}

HostWallClock::HostWallClock(Kind kind, std::function<double()> engineSeconds)
    : kind_(kind),
      engineSeconds_(std::move(engineSeconds)),
      base_(std::chrono::system_clock::now()) {}

SystemTime HostWallClock::UtcNow() const {
    if (kind_ == Kind::Real)
        return std::chrono::system_clock::now() + realOffset_;
    // After Set(utc) at engine time 30, a reading at 42.5 is utc plus 12.5 s.
    const double passed = engineSeconds_() - baseEngine_;
    return base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(passed));
}

platform::WallClock::Ticks HostWallClock::LocalNow() const {
    return LocalTicks(UtcNow());
}

void HostWallClock::Set(SystemTime utc) {
    if (kind_ == Kind::Real) {
        realOffset_ = utc - std::chrono::system_clock::now();
        return;
    }
    // Both values change together, since UtcNow measures the time passed from this pair.
    base_ = utc;
    baseEngine_ = engineSeconds_();
}

}  // namespace xpromo::host
