// The engine's time: the instant being stepped, a copy of it for other threads, the game
// clock components read, and the steady clock that real-time runs follow.
#include "xpromo/host/engine/engine_clock.h"

#include <algorithm>

namespace xpromo::host {

void EngineClock::SetNow(double time) {
    now_ = time;
    stamp_.store(time, std::memory_order_relaxed);
    game_.Set(now_, delta_);
}

void EngineClock::SetFrameDelta(double delta) {
    delta_ = delta;
    game_.Set(now_, delta_);
}

double EngineClock::ScheduleBase(bool dispatching) const {
    if (IsReal() && !dispatching)
        return std::max(now_, real_.Now());
    return now_;
}

}  // namespace xpromo::host
