#pragma once
// The timer queue: delayed and repeating calls and timed routine resumptions, run in (due
// time, scheduling order), a repeating call at most once a step.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "xpromo/host/core/dispatch.h"
#include "xpromo/host/engine/engine_clock.h"
#include "xpromo/platform/component.h"
#include "xpromo/platform/routine.h"

namespace xpromo::host {

class TimerQueue {
public:
    // `resumeRoutine` runs a routine whose timed wait is over.
    TimerQueue(Dispatch& dispatch, platform::Logger& log, const EngineClock& clock,
               std::function<void(platform::RoutineId)> resumeRoutine);
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Schedules an operation of target's class; an unknown name or a repeat rate that is not
    // positive is an error line naming Invoke or InvokeRepeating.
    void Invoke(platform::Component& target, std::string_view operation, double delaySeconds,
                double repeatSeconds, bool repeating);
    void ScheduleResume(platform::RoutineId id, double seconds);
    // The earliest due time; nullopt when the queue is empty.
    std::optional<double> NextDue() const;
    // Runs the earliest entry if it is due at the clock's now; false when none is.
    bool RunNextDue();
    // Drops every call aimed at target (it is being destroyed).
    void Forget(const platform::Component& target);
    // Calls whose component is still alive.
    std::size_t PendingCalls() const;
    void Clear();

private:
    struct Timer {
        enum class Kind { Call, Resume } kind = Kind::Call;
        // Call: the component, for Forget only; never dereferenced.
        const platform::Component* target = nullptr;
        // Call: checked before each call and before rescheduling; a call whose component is
        // gone or going is dropped unrun.
        platform::WeakRef<platform::Component> ref;
        const platform::OperationInfo* op = nullptr;
        double repeat = 0;  // Call: seconds between calls; 0 for a single call
        // Resume: the routine to resume; the routine table ignores it when the routine is
        // gone or no longer waiting.
        platform::RoutineId routine = 0;
    };

    void Schedule(double due, Timer timer);
    void Run(double due, Timer timer);

    Dispatch& dispatch_;
    platform::Logger& log_;
    const EngineClock& clock_;
    std::function<void(platform::RoutineId)> resumeRoutine_;
    // Breaks ties between equal due times: scheduling order.
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Timer> timers_;
};

}  // namespace xpromo::host
