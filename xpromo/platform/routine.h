#pragma once
// Routines: C++20 coroutines that the engine starts, resumes on the main thread and stops.
//
//   platform::Routine Board::DownLoadVersion() {
//       auto request = Http().Get(visionURL);
//       co_await *request;                       // resumed when the request completes
//       co_await platform::WaitForSeconds{1.0};  // resumed one second later
//   }
//
// A routine runs synchronously from StartRoutine up to its first co_await. Stopping it
// destroys its frame (and with it any request it awaits), without blocking.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace xpromo::platform {

using RoutineId = std::uint64_t;

// What a suspended routine asks of the engine. Both calls only queue the resumption; the
// engine resumes routines from its loop, never from inside the caller.
class RoutineHost {
public:
    virtual void ResumeAfter(RoutineId id, double seconds) = 0;
    virtual void ResumeSoon(RoutineId id) = 0;

protected:
    ~RoutineHost() = default;
};

class Routine {
public:
    struct promise_type {
        RoutineHost* host = nullptr;
        RoutineId id = 0;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    // Hands the frame to the engine.
    Handle Release() { return std::exchange(handle_, {}); }

private:
    explicit Routine(Handle handle) : handle_(handle) {}
    void Reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

// Identifies a started routine. Stopping a finished or already stopped routine has no effect.
struct RoutineHandle {
    RoutineId id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

// co_await WaitForSeconds{1.5}: resumes the routine after that much game time.
struct WaitForSeconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        h.promise().host->ResumeAfter(h.promise().id, seconds);
    }
    void await_resume() const noexcept {}
};

}  // namespace xpromo::platform
