#pragma once
// The stored time stamp's text: local date and time as MM/dd/yyyy HH:mm:ss on a 24-hour clock,
// one form for writing and reading whatever the device's language.
#include <optional>
#include <string>
#include <string_view>

#include "xpromo/platform/services.h"

namespace xpromo::utilities {

// Local wall-clock ticks as stamp text; the fraction of a second is dropped.
std::string FormatStamp(platform::WallClock::Ticks local);

// Stamp text as local wall-clock ticks; nullopt unless the text is exactly that form with every
// field in range (month 1-12, a day of that month, year 0001-9999, 00:00:00-23:59:59).
std::optional<platform::WallClock::Ticks> ParseStamp(std::string_view text);

}  // namespace xpromo::utilities
