#pragma once
// The device's wall clock: local civil time in the zone of TZ, either the real clock or one that
// moves with the engine's virtual time from a set moment.
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "xpromo/platform/services.h"

namespace xpromo::host {

using SystemTime = std::chrono::system_clock::time_point;

// Local civil time of a UTC instant in the process's zone (TZ), as platform::WallClock counts it.
platform::WallClock::Ticks LocalTicks(SystemTime utc);

// The years a set wall-clock time may name. SystemTime counts nanoseconds in 64 bits (late 1677
// to early 2262); the last year leaves room for a year-long run after it.
constexpr int kFirstClockYear = 1678;
constexpr int kLastClockYear = 2260;

// "YYYY-MM-DDTHH:MM:SS" read as local time in the process's zone; nullopt when the text has
// another form, a field out of range, a year outside kFirstClockYear to kLastClockYear, or
// names a time that the zone skips.
std::optional<SystemTime> ParseLocalTime(std::string_view text);

class HostWallClock final : public platform::WallClock {
public:
    // Real: the system clock. Virtual: `engineSeconds` gives the engine's time, and the clock
    // reads the system clock's value at construction plus the engine time since 0.
    enum class Kind { Real, Virtual };
    HostWallClock(Kind kind, std::function<double()> engineSeconds);

    Ticks LocalNow() const override;
    SystemTime UtcNow() const;
    // From now on the clock reads `utc` at the current engine time, and moves on with it.
    // On the real clock this offsets the system clock.
    void Set(SystemTime utc);

private:
    Kind kind_;
    std::function<double()> engineSeconds_;
    SystemTime base_;  // the reading at engine time baseEngine_
    double baseEngine_ = 0;
    std::chrono::system_clock::duration realOffset_{};
};

}  // namespace xpromo::host
