#pragma once
// The engine loop and its hooks: one step at one instant (wake and start, pumps, ready
// routines, timers, the frame), runs to a time on either clock, waiting on the real clock,
// and the observer called after every item.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "xpromo/host/core/dispatch.h"
#include "xpromo/host/core/pump.h"
#include "xpromo/host/engine/engine_clock.h"
#include "xpromo/host/engine/routine_table.h"
#include "xpromo/host/engine/timer_queue.h"
#include "xpromo/host/scene/scene_objects.h"
#include "xpromo/host/services/services.h"

namespace xpromo::host {

class EngineLoop {
public:
    // `gui` is the engine's slot for its backend, which SetGui may refill between frames.
    EngineLoop(double frameSeconds, EngineClock& clock, Dispatch& dispatch, SceneObjects& scene,
               TimerQueue& timers, RoutineTable& routines, const std::unique_ptr<GuiBackend>& gui);
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;

    // Runs the loop up to `target` (`inclusive`: also what falls due at `target` itself), or
    // until `done` (when given) is true after an item; returns done(). Throws
    // std::logic_error from inside a dispatch.
    bool Run(double target, const std::function<bool()>* done, bool inclusive = true);
    void AddPump(Pump& pump);
    void RemovePump(Pump& pump);
    void SetObserver(std::function<void()> afterEachItem) { observer_ = std::move(afterEachItem); }

private:
    // Processes everything due at `t`; true when `done` turned true on the way.
    bool Step(double t, const std::function<bool()>* done);
    bool DrainReady(const std::function<bool()>* done);
    // After each item: calls the observer; true when `done` says the run should stop.
    bool StopAfterItem(const std::function<bool()>* done);
    void RunFrame();
    double NextFrameTime() const;
    double NextDue() const;
    void WaitReal(double seconds);

    double frameSeconds_;
    EngineClock& clock_;
    Dispatch& dispatch_;
    SceneObjects& scene_;
    TimerQueue& timers_;
    RoutineTable& routines_;
    const std::unique_ptr<GuiBackend>& gui_;
    // Polled in order at every step; a pump removed by an earlier one's poll is skipped.
    std::vector<Pump*> pumps_;
    std::function<void()> observer_;
    // The time of the last frame, for its delta; negative before the first.
    double lastFrame_ = -1;
    // The next frame is due at frameIndex_ * frameSeconds_. Raised by Step past now when a
    // frame runs, so frames missed by a long step are skipped, not caught up.
    std::uint64_t frameIndex_ = 0;
};

}  // namespace xpromo::host
