#pragma once
// Deferred dispatch: how deep the engine is inside hooks, calls and routines, the work that
// waits until the outermost of them has returned, and the reporting of escaped exceptions.
#include <exception>
#include <functional>
#include <vector>

#include "xpromo/platform/log.h"

namespace xpromo::host {

class Dispatch {
public:
    explicit Dispatch(platform::Logger& log) : log_(log) {}
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Held for the length of one dispatch (a hook, call or routine). Leaving the outermost one
    // runs the work deferred meanwhile.
    class Entered {
    public:
        explicit Entered(Dispatch& dispatch) : dispatch_(dispatch) { ++dispatch_.depth_; }
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;
        ~Entered() {
            if (--dispatch_.depth_ == 0)
                dispatch_.RunDeferred();
        }

    private:
        Dispatch& dispatch_;
    };

    // One error line: the exception's message, or "unknown exception".
    void Report(const std::exception_ptr& error);
    void ReportMessage(const char* message) { log_.Error(message); }

    // Runs fn; an exception that escapes it becomes an error line.
    template <class F>
    void Guard(F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            // Read here: rethrowing it to Report would unwind a second time.
            ReportMessage(e.what());
        } catch (...) {
            Report(std::current_exception());
        }
    }

    // True from inside a hook, call or routine.
    bool Dispatching() const { return depth_ > 0; }
    // Queues fn for when the outermost dispatch has returned; call only while Dispatching().
    void Defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
    // Runs fn now, as a dispatch of its own, when no dispatch is under way; else defers it.
    void RunOutsideDispatch(std::function<void()> fn);
    // Drops the deferred work; from now on none runs (the engine is being destroyed).
    void ShutDown();

private:
    void RunDeferred();

    platform::Logger& log_;
    // Dispatches under way: raised and lowered only by Entered (and around each deferred item).
    // Zero between steps: only then may the loop run, and only then does a delay on the real
    // clock count from the clock's reading instead of the step time.
    int depth_ = 0;
    // Set while RunDeferred drains the queue, so that an Entered closing inside a deferred item
    // does not drain it again from the middle.
    bool runningDeferred_ = false;
    // Set once by ShutDown, never cleared: deferred work is dropped, not run.
    bool shuttingDown_ = false;
    // Filled by Defer and RunOutsideDispatch while dispatching; emptied only by RunDeferred
    // (batch by batch, so work deferred by deferred work runs in the same drain) and ShutDown.
    std::vector<std::function<void()>> deferred_;
};

}  // namespace xpromo::host
