/*
 * Runs posted functions one at a time, in order, on a single named thread. Callers can post and
 * move on, wait for one function and receive its exception, or wait until the queue is idle. One
 * mutex guards the queue and both flags, and is released while a function runs.
 */
#include "host/delivery_thread.h"

#include <exception>

#include "host/threads.h"

namespace host {

DeliveryThread::DeliveryThread(std::string name)
    : thread_([this, name = std::move(name)] {
          SetCurrentThreadName(name);
          Loop();
      }) {}

DeliveryThread::~DeliveryThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Loop leaves only once the queue is empty, so functions already posted still run before the
    // join.
    thread_.join();
}

void DeliveryThread::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    wake_.notify_all();
}

void DeliveryThread::RunAndWait(std::function<void()> fn) {
    // Waiting here for its own queue would deadlock.
    if (std::this_thread::get_id() == thread_.get_id()) {
        fn();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr error;
    Post([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        // Held through the notify, so the waiter can't destroy these locals too early.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (error)
        std::rethrow_exception(error);
}

void DeliveryThread::Drain() {
    // A running delivery keeps running_ true, so this wait would never end.
    if (std::this_thread::get_id() == thread_.get_id())
        return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !running_; });
}

void DeliveryThread::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() && stopping_)
            return;
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        try {
            fn();
        } catch (...) {
            // A delivery that throws is the SDK's bug; it must not end the thread.
        }
        lock.lock();
        running_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

}  // namespace host
