#pragma once
// A thread of an SDK's own that runs the SDK's event deliveries one after another, as a real
// SDK delivers its events and callbacks off the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace xpromo::host {

class DeliveryThread {
public:
    // The thread takes `name` (see xpromo/host/core/threads.h) for its log and journal records.
    explicit DeliveryThread(std::string name);
    // Runs what is queued, then joins.
    ~DeliveryThread();
    DeliveryThread(const DeliveryThread&) = delete;
    DeliveryThread& operator=(const DeliveryThread&) = delete;

    // Queues fn and returns at once.
    void Post(std::function<void()> fn);
    // Queues fn and returns when it has run (at once, from the delivery thread itself). An
    // exception fn throws is rethrown here.
    void RunAndWait(std::function<void()> fn);
    // Returns when everything queued so far has run.
    void Drain();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;  // a task is executing
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace xpromo::host
