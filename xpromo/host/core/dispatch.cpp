// Deferred dispatch: how deep the engine is inside hooks, calls and routines, the work that
// waits until the outermost of them has returned, and the reporting of escaped exceptions.
#include "xpromo/host/core/dispatch.h"

#include <stdexcept>

namespace xpromo::host {

void Dispatch::Report(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log_.Error(e.what());
    } catch (...) {
        log_.Error("unknown exception");
    }
}

void Dispatch::RunOutsideDispatch(std::function<void()> fn) {
    if (depth_ > 0) {
        deferred_.push_back(std::move(fn));
    } else {
        Entered entered(*this);
        fn();
    }
}

void Dispatch::ShutDown() {
    shuttingDown_ = true;
    deferred_.clear();
}

void Dispatch::RunDeferred() {
    if (runningDeferred_ || shuttingDown_)
        return;
    runningDeferred_ = true;
    while (!deferred_.empty() && !shuttingDown_) {
        auto batch = std::move(deferred_);
        deferred_.clear();
        for (auto& fn : batch) {
            ++depth_;
            Guard(fn);
            --depth_;
        }
    }
    runningDeferred_ = false;
}

}  // namespace xpromo::host
