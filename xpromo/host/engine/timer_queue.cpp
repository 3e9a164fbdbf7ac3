// The timer queue: delayed and repeating calls and timed routine resumptions, run in (due
// time, scheduling order), a repeating call at most once a step.
#include "xpromo/host/engine/timer_queue.h"

#include <fmt/format.h>

#include "xpromo/host/scene/scene_objects.h"

namespace xpromo::host {

using platform::Component;

// Keeps calls and routine resumptions in one map keyed by due time and a rising sequence number,
// so the first entry is the next to run. Invoke checks a request and files it through Schedule, as
// ScheduleResume does without checks; RunNextDue then takes one due entry out of the map and runs
// it, and is called again until it returns false. Because the entry is out of the map by then, the
// code it runs may schedule or forget timers without disturbing it.
TimerQueue::TimerQueue(Dispatch& dispatch, platform::Logger& log, const EngineClock& clock,
                       std::function<void(platform::RoutineId)> resumeRoutine)
    : dispatch_(dispatch), log_(log), clock_(clock), resumeRoutine_(std::move(resumeRoutine)) {}

void TimerQueue::Schedule(double due, Timer timer) {
    timers_.emplace(std::pair{due, sequence_++}, std::move(timer));
}

void TimerQueue::Invoke(Component& target, std::string_view operation, double delaySeconds,
                        double repeatSeconds, bool repeating) {
    if (target.EngineState().destroying)
        return;
    const char* what = repeating ? "InvokeRepeating" : "Invoke";
    const platform::OperationInfo* op = target.Class().FindOperation(operation);
    if (!op || !op->call) {
        log_.Error(
            fmt::format("{}: {} has no operation '{}'", what, target.Class().name, operation));
        return;
    }
    // Written as a negation so that NaN is refused too.
    if (repeating && !(repeatSeconds > 0)) {
        log_.Error(fmt::format("InvokeRepeating: '{}' needs a positive repeat rate, not {}",
                               operation, repeatSeconds));
        return;
    }
    double wait = delaySeconds > 0 ? delaySeconds : 0;  // also catches NaN
    // A single call stores repeat 0 whatever rate was passed, which Run takes as no rescheduling.
    Schedule(
        clock_.ScheduleBase(dispatch_.Dispatching()) + wait,
        Timer{Timer::Kind::Call, &target, target.Weak(), op, repeating ? repeatSeconds : 0, 0});
}

void TimerQueue::ScheduleResume(platform::RoutineId id, double seconds) {
    Timer timer;
    timer.kind = Timer::Kind::Resume;
    timer.routine = id;
    // A zero or negative wait is queued as well, so the routine resumes from RunNextDue and not
    // inside this call.
    Schedule(clock_.ScheduleBase(dispatch_.Dispatching()) + (seconds > 0 ? seconds : 0),
             std::move(timer));
}

std::optional<double> TimerQueue::NextDue() const {
    if (timers_.empty())
        return std::nullopt;
    return timers_.begin()->first.first;
}

bool TimerQueue::RunNextDue() {
    if (timers_.empty() || timers_.begin()->first.first > clock_.Now())
        return false;
    auto node = timers_.extract(timers_.begin());
    Run(node.key().first, std::move(node.mapped()));
    return true;
}

void TimerQueue::Run(double due, Timer timer) {
    if (timer.kind == Timer::Kind::Resume) {
        resumeRoutine_(timer.routine);
        return;
    }
    Component* c = LiveComponent(timer.ref);
    if (!c)
        return;
    {
        Dispatch::Entered entered(dispatch_);
        dispatch_.Guard([&] { timer.op->call(*c); });
    }
    // Checked again because the call may have destroyed its own component.
    if (timer.repeat > 0 && LiveComponent(timer.ref)) {
        // Ticks missed by a long step are dropped rather than caught up.
        double now = clock_.Now();
        // Counted from the due time, so late steps do not shift the rhythm: due 1.0, repeat 0.5,
        // run at 1.2 gives 1.5. Run at 1.7, 1.5 has passed and the next is 2.2, which keeps
        // RunNextDue from picking it again at the same instant.
        double next = due + timer.repeat;
        if (next <= now)
            next = now + timer.repeat;
        Schedule(next, std::move(timer));
    }
}

void TimerQueue::Forget(const Component& target) {
    // Resumptions have a null target and stay. A repeating call that is running now is not in the
    // map; Run's second liveness check drops it.
    std::erase_if(timers_, [&target](const auto& entry) { return entry.second.target == &target; });
}

std::size_t TimerQueue::PendingCalls() const {
    // Resumptions are left out, and a repeating call counts once.
    std::size_t n = 0;
    for (auto& [key, timer] : timers_) {
        if (timer.kind == Timer::Kind::Call && LiveComponent(timer.ref))
            ++n;
    }
    return n;
}

void TimerQueue::Clear() {
    timers_.clear();
}

}  // namespace xpromo::host
