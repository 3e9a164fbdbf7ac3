#pragma once
// The routine table: every live routine with its owner, the routines running right now, and
// the queue of routines ready to resume.
#include <cstddef>
#include <deque>
#include <map>
#include <vector>

#include "xpromo/host/core/dispatch.h"
#include "xpromo/host/engine/timer_queue.h"
#include "xpromo/platform/component.h"
#include "xpromo/platform/routine.h"

namespace xpromo::host {

class RoutineTable {
public:
    // Routines started here resume through `host` (the engine).
    RoutineTable(Dispatch& dispatch, TimerQueue& timers, platform::RoutineHost& host);
    RoutineTable(const RoutineTable&) = delete;
    RoutineTable& operator=(const RoutineTable&) = delete;

    // Runs the routine up to its first suspension; an empty handle when owner is being
    // destroyed (the routine is then destroyed unrun) or the routine is empty.
    platform::RoutineHandle Start(platform::Component& owner, platform::Routine routine);
    // Resumes a waiting routine; a stopped, finished or not waiting one is left alone.
    void Resume(platform::RoutineId id);
    // Destroys the routine now, or once it is back in the engine when it is running.
    void Stop(platform::RoutineId id);
    void StopOwnedBy(const platform::Component& owner);
    // A routine suspends until `seconds` from now, or until the next drain of the ready queue.
    void ResumeAfter(platform::RoutineId id, double seconds);
    void ResumeSoon(platform::RoutineId id);
    bool HasReady() const { return !ready_.empty(); }
    // Resumes the routine at the front of the ready queue.
    void ResumeNextReady();
    std::size_t Count() const { return routines_.size(); }
    // Live and not asked to stop.
    bool Running(platform::RoutineId id) const;
    // Destroys every routine and empties the ready queue (the engine is being destroyed).
    void DestroyAll();

private:
    struct RoutineRecord {
        platform::Routine::Handle handle;
        const platform::Component* owner = nullptr;  // for StopOwnedBy; never dereferenced
        // Set by Start, ResumeAfter and ResumeSoon (suspended, a resumption is on its way);
        // cleared by Resume as it resumes. A resumption finding it false is ignored, so a
        // routine never resumes twice for one suspension.
        bool waiting = false;
        // Set by Stop while the routine is in `executing_`; Resume then leaves it alone and
        // Retire destroys it once it is back in the engine. Never cleared.
        bool stopRequested = false;
    };

    // Destroys a routine that has returned or was stopped while it ran.
    void Retire(platform::RoutineId id);

    Dispatch& dispatch_;
    TimerQueue& timers_;
    platform::RoutineHost& host_;
    platform::RoutineId nextId_ = 1;
    std::map<platform::RoutineId, RoutineRecord> routines_;
    // Routines resumed and not yet suspended again, innermost last (a routine may resume
    // another through the code it calls). Pushed and popped by Resume only.
    std::vector<platform::RoutineId> executing_;
    // Filled by ResumeSoon, drained by ResumeNextReady; may hold ids of routines gone since.
    std::deque<platform::RoutineId> ready_;
};

}  // namespace xpromo::host
