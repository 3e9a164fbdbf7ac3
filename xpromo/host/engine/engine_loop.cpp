// The engine loop and its hooks: one step at one instant (wake and start, pumps, ready
// routines, timers, the frame), runs to a time on either clock, waiting on the real clock,
// and the observer called after every item.
#include "xpromo/host/engine/engine_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

namespace xpromo::host {

using platform::Component;

namespace {

// Run uses it negated, as an instant that no step can have, so the first step always counts as a
// new one.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Steps at one instant beyond this mean a pump reports work it never does.
constexpr int kMaxStepsAtOneInstant = 100000;

}  // namespace

EngineLoop::EngineLoop(double frameSeconds, EngineClock& clock, Dispatch& dispatch,
                       SceneObjects& scene, TimerQueue& timers, RoutineTable& routines,
                       const std::unique_ptr<GuiBackend>& gui)
    : frameSeconds_(frameSeconds),
      clock_(clock),
      dispatch_(dispatch),
      scene_(scene),
      timers_(timers),
      routines_(routines),
      gui_(gui) {}

// The list order is the polling order, and a pump added twice is still polled once per step.
void EngineLoop::AddPump(Pump& pump) {
    if (std::find(pumps_.begin(), pumps_.end(), &pump) == pumps_.end())
        pumps_.push_back(&pump);
}

void EngineLoop::RemovePump(Pump& pump) {
    std::erase(pumps_, &pump);
}

// Multiplied from the frame number, not summed up, so rounding errors do not build up over a long
// run.
double EngineLoop::NextFrameTime() const {
    return static_cast<double>(frameIndex_) * frameSeconds_;
}

// The next frame always bounds the result. It can lie in the past, after a stall for instance; Run
// then steps at the current time.
double EngineLoop::NextDue() const {
    if (routines_.HasReady())
        return clock_.Now();
    double next = NextFrameTime();
    if (auto due = timers_.NextDue())
        next = std::min(next, *due);
    for (Pump* p : pumps_) {
        if (auto due = p->NextDue())
            next = std::min(next, *due);
    }
    return next;
}

bool EngineLoop::StopAfterItem(const std::function<bool()>* done) {
    if (observer_)
        observer_();
    return done && (*done)();
}

// Also runs routines that become ready while it drains.
bool EngineLoop::DrainReady(const std::function<bool()>* done) {
    while (routines_.HasReady()) {
        routines_.ResumeNextReady();
        if (StopAfterItem(done))
            return true;
    }
    return false;
}

void EngineLoop::RunFrame() {
    // Timers and routines earlier in this step may have activated components; these start before
    // their first Update.
    scene_.WakeAndStart();
    double now = clock_.Now();
    clock_.SetFrameDelta(lastFrame_ < 0 ? frameSeconds_ : now - lastFrame_);
    lastFrame_ = now;
    scene_.ForEachStarted(SceneObjects::FrameHook::Update);
    GuiBackend& g = *gui_;
    g.BeginPass();
    scene_.ForEachStarted(SceneObjects::FrameHook::OnGui);
    g.EndPass();
}

// Returns true when done() holds. Whatever the step had not reached stays due for the next run.
bool EngineLoop::Step(double t, const std::function<bool()>* done) {
    clock_.SetNow(std::max(clock_.Now(), t));
    Dispatch::Entered entered(dispatch_);
    scene_.WakeAndStart();
    if (StopAfterItem(done))
        return true;
    // Callbacks may add or remove pumps while this runs, so it walks a copy. The search skips a
    // pump removed meanwhile, which may no longer exist; an added one waits for the next step.
    for (Pump* p : std::vector<Pump*>(pumps_)) {
        if (std::find(pumps_.begin(), pumps_.end(), p) == pumps_.end())
            continue;
        dispatch_.Guard([&] { p->Poll(clock_.Now()); });
        if (StopAfterItem(done))
            return true;
    }
    if (DrainReady(done))
        return true;
    while (timers_.RunNextDue()) {
        if (StopAfterItem(done))
            return true;
        if (DrainReady(done))
            return true;
    }
    double now = clock_.Now();
    if (NextFrameTime() <= now) {
        auto f = frameSeconds_;
        // Missed frames collapse into one. With 0.5 s frames, number 3 due and the clock at 4.0,
        // the index becomes 9, due at 4.5. The loop below corrects a quotient that was rounded
        // down.
        frameIndex_ = std::max(frameIndex_ + 1, static_cast<std::uint64_t>(now / f) + 1);
        while (static_cast<double>(frameIndex_) * f <= now)
            ++frameIndex_;
        RunFrame();
        if (StopAfterItem(done))
            return true;
    }
    return false;
}

// The first busy pump able to wait takes the whole wait. Returning early is harmless, as Run
// simply steps again.
void EngineLoop::WaitReal(double seconds) {
    for (Pump* p : pumps_) {
        if (p->Busy() && p->Wait(seconds))
            return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool EngineLoop::Run(double target, const std::function<bool()>* done, bool inclusive) {
    if (dispatch_.Dispatching()) {
        throw std::logic_error(
            "the engine loop cannot be run from inside a hook, call or "
            "routine");
    }
    // A condition that already holds ends the run before anything is stepped.
    if (StopAfterItem(done))
        return true;
    if (!clock_.IsReal()) {
        double lastInstant = -kNever;
        int stepsAtInstant = 0;
        for (;;) {
            double next = NextDue();
            if (next > target || (!inclusive && next == target))
                break;
            // Overdue work runs at the current time.
            double t = std::max(next, clock_.Now());
            // Several steps at one instant are normal, so only a very long streak without the
            // clock moving counts as stuck.
            if (t == lastInstant) {
                if (++stepsAtInstant > kMaxStepsAtOneInstant) {
                    throw std::runtime_error(fmt::format(
                        "engine: no progress at {:.3f} s: a pump keeps reporting work due "
                        "that it never completes",
                        t));
                }
            } else {
                lastInstant = t;
                stepsAtInstant = 0;
            }
            if (Step(t, done))
                return true;
        }
        clock_.SetNow(std::max(clock_.Now(), target));
    } else {
        for (;;) {
            // Capped so that the last step falls exactly on the target, even when the real clock
            // has overshot it.
            double t = std::min(clock_.RealNow(), target);
            if (Step(t, done))
                return true;
            if (t >= target)
                break;
            // Measured after the step, so the time the step took is not waited again.
            double wait = std::min(NextDue(), target) - clock_.RealNow();
            if (wait > 0)
                WaitReal(wait);
        }
    }
    // The clock may have just reached the target, which can make a time-based condition true.
    return StopAfterItem(done);
}

}  // namespace xpromo::host
