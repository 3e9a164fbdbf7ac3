// The decode pool: JPEG and PNG decodes on a few worker threads, their results handed to the
// main thread when the engine loop polls it.
#include "xpromo/host/media/decode_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "xpromo/host/core/threads.h"

namespace xpromo::host {

struct DecodePool::Job {
    // Set before the job is queued; the worker reads them and releases the bytes.
    std::vector<std::uint8_t> bytes;
    // Written by the worker before it moves the job to `finished`; read on the main thread only
    // after Poll has taken it from there.
    std::shared_ptr<platform::Texture> result;
    std::exception_ptr error;
    // Set by the request's destructor (main thread); a worker skips a dropped job.
    std::atomic<bool> dropped{false};
    // Main thread only. `done` is set by Poll as it delivers the job; `onDone` is set by the
    // request and called once by Poll, never after `dropped`.
    bool done = false;
    std::function<void()> onDone;
};

struct DecodePool::Shared {
    std::mutex mutex;
    std::condition_variable work;      // a job was queued, or the pool is stopping
    std::condition_variable finishes;  // a job moved to `finished`
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<std::shared_ptr<Job>> finished;
    bool stopping = false;
    // Main thread only: decodes not yet delivered by Poll, and requests that asked for their
    // callback after delivery, to be called at the next Poll.
    std::size_t outstanding = 0;
    std::vector<std::shared_ptr<Job>> lateCallbacks;
};

class DecodePool::Request final : public platform::DecodeRequest {
public:
    Request(std::shared_ptr<Shared> shared, std::shared_ptr<Job> job)
        : shared_(std::move(shared)), job_(std::move(job)) {}
    ~Request() override {
        job_->dropped = true;
        job_->onDone = nullptr;
    }
    bool IsDone() const override { return job_->done; }
    void OnDone(std::function<void()> onDone) override {
        job_->onDone = std::move(onDone);
        if (job_->done)
            shared_->lateCallbacks.push_back(job_);
    }
    const std::shared_ptr<platform::Texture>& Result() const override {
        if (job_->error)
            std::rethrow_exception(job_->error);
        return job_->result;
    }

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Job> job_;
};

DecodePool::DecodePool(platform::TextureFactory& textures, std::size_t threads)
    : textures_(textures), shared_(std::make_shared<Shared>()) {
    if (threads == 0) {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        threads = std::min(kMaxDecodeThreads, cores);
    }
    threadCount_ = threads;
}

DecodePool::~DecodePool() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->queue.clear();
    }
    shared_->work.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void DecodePool::StartWorkers() {
    for (std::size_t i = 0; i < threadCount_; ++i) {
        workers_.emplace_back([shared = shared_, &textures = textures_] {
            SetCurrentThreadName("decode");
            for (;;) {
                std::shared_ptr<Job> job;
                {
                    std::unique_lock lock(shared->mutex);
                    shared->work.wait(lock,
                                      [&] { return shared->stopping || !shared->queue.empty(); });
                    if (shared->stopping)
                        return;
                    job = std::move(shared->queue.front());
                    shared->queue.pop_front();
                }
                if (!job->dropped) {
                    try {
                        std::shared_ptr<platform::Texture> texture = textures.Create(2, 2);
                        if (texture->LoadImage(job->bytes))
                            job->result = std::move(texture);
                    } catch (...) {
                        job->error = std::current_exception();
                    }
                }
                job->bytes = {};
                {
                    std::lock_guard lock(shared->mutex);
                    shared->finished.push_back(std::move(job));
                }
                shared->finishes.notify_all();
            }
        });
    }
}

std::unique_ptr<platform::DecodeRequest> DecodePool::Decode(std::span<const std::uint8_t> bytes) {
    if (workers_.empty())
        StartWorkers();
    auto job = std::make_shared<Job>();
    job->bytes.assign(bytes.begin(), bytes.end());
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(job);
    }
    ++shared_->outstanding;
    shared_->work.notify_one();
    return std::make_unique<Request>(shared_, std::move(job));
}

void DecodePool::Poll(double /*now*/) {
    std::vector<std::shared_ptr<Job>> delivered = std::move(shared_->lateCallbacks);
    shared_->lateCallbacks.clear();
    {
        std::lock_guard lock(shared_->mutex);
        delivered.insert(delivered.end(), std::make_move_iterator(shared_->finished.begin()),
                         std::make_move_iterator(shared_->finished.end()));
        shared_->finished.clear();
    }
    for (const std::shared_ptr<Job>& job : delivered) {
        if (!job->done) {
            job->done = true;
            --shared_->outstanding;
        }
        // Taken first: the callback may destroy the request that set it.
        if (std::function<void()> onDone = std::exchange(job->onDone, nullptr); onDone)
            onDone();
    }
}

bool DecodePool::Busy() const {
    return shared_->outstanding > 0 || !shared_->lateCallbacks.empty();
}

bool DecodePool::Wait(double maxSeconds) {
    if (!shared_->lateCallbacks.empty())
        return true;
    std::unique_lock lock(shared_->mutex);
    shared_->finishes.wait_for(lock, std::chrono::duration<double>(maxSeconds),
                               [&] { return !shared_->finished.empty(); });
    return true;
}

}  // namespace xpromo::host
