// The routine table: every live routine with its owner, the routines running right now, and
// the queue of routines ready to resume.
#include "xpromo/host/engine/routine_table.h"

#include <algorithm>

namespace xpromo::host {

using platform::RoutineId;

// Owns the coroutine frames and moves each one between waiting, running and gone. Start takes the
// handle out of the Routine, gives it an id and runs it at once; ResumeAfter and ResumeSoon mark
// it waiting, and a timer or the ready queue leads back to Resume. After a run, Retire destroys
// the frame if it finished or was stopped meanwhile. Timers and the queue hold ids, and an id gone
// from the map is ignored, so stale entries do no harm.
RoutineTable::RoutineTable(Dispatch& dispatch, TimerQueue& timers, platform::RoutineHost& host)
    : dispatch_(dispatch), timers_(timers), host_(host) {}

platform::RoutineHandle RoutineTable::Start(platform::Component& owner, platform::Routine routine) {
    auto handle = routine.Release();
    if (!handle)
        return {};
    if (owner.EngineState().destroying) {
        handle.destroy();
        return {};
    }
    RoutineId id = nextId_++;
    handle.promise().host = &host_;
    handle.promise().id = id;
    // Entered as waiting, or the Resume below would ignore it.
    routines_.emplace(id, RoutineRecord{handle, &owner, true, false});
    Resume(id);
    // Returned even when the first run already finished the routine; Running is then false for
    // this id.
    return platform::RoutineHandle{id};
}

void RoutineTable::Resume(RoutineId id) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    RoutineRecord& r = it->second;
    if (!r.waiting || r.stopRequested)
        return;
    // Cleared before the run, so that a ResumeSoon made during it can set the flag afresh.
    r.waiting = false;
    Dispatch::Entered entered(dispatch_);
    executing_.push_back(id);
    r.handle.resume();
    executing_.pop_back();
    Retire(id);
}

void RoutineTable::Retire(RoutineId id) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    bool done = it->second.handle.done();
    if (!done && !it->second.stopRequested)
        return;
    auto handle = it->second.handle;
    // Copied out first, because the promise dies with the frame.
    std::exception_ptr error = done ? handle.promise().error : nullptr;
    // Erased before the frame is destroyed: destructors of its locals may call back into this
    // table.
    routines_.erase(it);
    handle.destroy();
    if (error)
        dispatch_.Report(error);
}

void RoutineTable::Stop(RoutineId id) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    // The whole stack is searched: if routine 3 resumes 5 and 5 stops 3, the stack is {3, 5} and
    // 3's frame is still in use.
    if (std::find(executing_.begin(), executing_.end(), id) != executing_.end()) {
        it->second.stopRequested = true;  // destroyed once it is back in the engine
        return;
    }
    auto handle = it->second.handle;
    routines_.erase(it);
    handle.destroy();
}

void RoutineTable::StopOwnedBy(const platform::Component& owner) {
    // Collected first, since Stop erases from the map being walked.
    std::vector<RoutineId> owned;
    for (auto& [id, r] : routines_) {
        if (r.owner == &owner)
            owned.push_back(id);
    }
    for (RoutineId id : owned)
        Stop(id);
}

void RoutineTable::ResumeAfter(RoutineId id, double seconds) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    it->second.waiting = true;
    timers_.ScheduleResume(id, seconds);
}

void RoutineTable::ResumeSoon(RoutineId id) {
    auto it = routines_.find(id);
    if (it == routines_.end())
        return;
    it->second.waiting = true;
    ready_.push_back(id);
}

void RoutineTable::ResumeNextReady() {
    // Needs HasReady() to be true.
    RoutineId id = ready_.front();
    ready_.pop_front();
    Resume(id);
}

bool RoutineTable::Running(RoutineId id) const {
    auto it = routines_.find(id);
    return it != routines_.end() && !it->second.stopRequested;
}

void RoutineTable::DestroyAll() {
    // Starts from begin() each round, as destroying a frame may change the map. Unlike Stop, this
    // does not check executing_, so no routine may be running.
    while (!routines_.empty()) {
        auto handle = routines_.begin()->second.handle;
        routines_.erase(routines_.begin());
        handle.destroy();
    }
    ready_.clear();
}

}  // namespace xpromo::host
