// The stored time stamp's text: local date and time as MM/dd/yyyy HH:mm:ss.
#include "xpromo/utilities/time_stamp.h"

#include <fmt/format.h>

#include <chrono>

namespace xpromo::utilities {

namespace {

using namespace std::chrono;
using Ticks = platform::WallClock::Ticks;

// The digits at text[at, at + count) as a number; nullopt when any is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    int out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        out = out * 10 + (text[i] - '0');
    }
    return out;
}

}  // namespace

// Local ticks count from 1970-01-01 of the local calendar, so the calendar arithmetic of the
// system clock's epoch applies to them unchanged.
std::string FormatStamp(Ticks local) {
    const auto secs = floor<seconds>(local);
    const auto day = floor<days>(secs);
    const year_month_day date{sys_days{day}};
    const hh_mm_ss time{secs - day};
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", unsigned{date.month()},
                       unsigned{date.day()}, int{date.year()}, time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

std::optional<Ticks> ParseStamp(std::string_view text) {
    if (text.size() != 19 || text[2] != '/' || text[5] != '/' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto month = Digits(text, 0, 2), day = Digits(text, 3, 2), year = Digits(text, 6, 4);
    const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
               second = Digits(text, 17, 2);
    if (!month || !day || !year || !hour || !minute || !second)
        return std::nullopt;
    const year_month_day date{std::chrono::year{*year},
                              std::chrono::month{static_cast<unsigned>(*month)},
                              std::chrono::day{static_cast<unsigned>(*day)}};
    if (*year < 1 || !date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return duration_cast<Ticks>(sys_days{date}.time_since_epoch() + hours{*hour} +
                                minutes{*minute} + seconds{*second});
}

}  // namespace xpromo::utilities
