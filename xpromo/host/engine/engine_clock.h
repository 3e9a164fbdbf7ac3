#pragma once
// The engine's time: the instant being stepped, a copy of it for other threads, the game
// clock components read, and the steady clock that real-time runs follow.
#include <atomic>

#include "xpromo/host/engine/engine.h"
#include "xpromo/host/services/services.h"

namespace xpromo::host {

class EngineClock {
public:
    explicit EngineClock(ClockKind kind) : kind_(kind) {}
    EngineClock(const EngineClock&) = delete;
    EngineClock& operator=(const EngineClock&) = delete;

    bool IsReal() const { return kind_ == ClockKind::Real; }
    // The instant of the current step (main thread). Moved only by SetNow, never back by the
    // loop; StallFor moves it on between steps.
    double Now() const { return now_; }
    // Now() as other threads may read it: log lines and journal records are stamped with it.
    double Stamp() const { return stamp_.load(std::memory_order_relaxed); }
    void SetNow(double time);
    // The frame's delta time, as the game clock reports it from now on.
    void SetFrameDelta(double delta);
    // Where a delay counts from: the step time, or the real clock's reading when it is ahead
    // and no dispatch is under way (between steps on the real clock the step time is stale).
    double ScheduleBase(bool dispatching) const;
    // The time a run's length counts from.
    double RunStart() const { return IsReal() ? real_.Now() : now_; }
    // Seconds on the steady clock since the engine was built.
    double RealNow() const { return real_.Now(); }
    platform::GameClock& Game() { return game_; }

private:
    ClockKind kind_;
    // Written by SetNow only, on the main thread (the loop at each step, StallFor between
    // steps); every part of the engine reads it there.
    double now_ = 0;
    // The same value, written together with now_, for threads that stamp records.
    std::atomic<double> stamp_{0};
    // Set by the loop before each frame's Update; SetNow keeps it.
    double delta_ = 0;
    StepClock game_;
    SteadySeconds real_;
};

}  // namespace xpromo::host
