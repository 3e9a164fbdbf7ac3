/*
 * Runs queued functions one at a time, in the order they were posted, on a thread the object owns.
 * Post fills the queue and Loop empties it, running each function outside the mutex; running_
 * marks the one in progress, so that Drain does not take an empty queue for finished work.
 */
#include "xpromo/host/sim/delivery_thread.h"

#include <exception>
#include <future>

#include "xpromo/host/core/threads.h"

namespace xpromo::host {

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
    // Waiting here for a task queued behind the current one would never end.
    if (std::this_thread::get_id() == thread_.get_id()) {
        fn();
        return;
    }
    std::packaged_task<void()> task(std::move(fn));
    std::future<void> done = task.get_future();
    // A packaged_task cannot be copied into a std::function, so the lambda refers to it. What fn
    // throws goes into the future and does not reach Loop's catch.
    Post([&task] { task(); });
    done.get();  // rethrows what fn threw
}

void DeliveryThread::Drain() {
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

}  // namespace xpromo::host
