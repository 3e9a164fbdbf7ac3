/*
 * Small host services: random numbers, handing URLs to the desktop, scripted button presses and an
 * HTTP client whose requests fail. Presses and taps queue up until BeginPass makes them current,
 * then each button drawn in that pass may consume a match. Sent requests register in a queue
 * shared with their client, and Poll completes them by calling their callbacks, so a callback
 * never runs inside Send.
 */
#include "xpromo/host/services/services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace xpromo::host {

// Two draws fill the high and low halves of a 64-bit seed; a given seed repeats the same sequence.
SeededRandom::SeededRandom(std::optional<std::uint64_t> seed)
    : engine_(seed ? *seed
                   : (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()) {}

int SeededRandom::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive)
        return minInclusive;
    // The guard above makes the subtraction safe from overflow; Range(3, 5) yields 3 or 4.
    std::uniform_int_distribution<int> dist(minInclusive, maxExclusive - 1);
    return dist(engine_);
}

float SeededRandom::Range(float min, float max) {
    // Written as a negation so that a NaN bound also returns min.
    if (!(min < max))
        return min;
    std::uniform_real_distribution<float> dist(min, max);
    // Rounding to float can carry a draw past the upper end, so it is capped at max.
    return std::min(dist(engine_), max);
}

// The copy takes the engine's current state: both continue with the same numbers, independently.
std::unique_ptr<platform::RandomSource> SeededRandom::Copy() const {
    return std::make_unique<SeededRandom>(*this);
}

SystemUrlOpener::~SystemUrlOpener() {
    Reap();
}

void SystemUrlOpener::Reap() {
    std::erase_if(children_, [](pid_t pid) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs, so it stays listed; a collected child or an
        // error drops it.
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

void SystemUrlOpener::OpenURL(const std::string& url) {
    // Recorded before any check, so Opened() also lists URLs that then throw.
    RecordingUrlOpener::OpenURL(url);
    Reap();
    // A leading '-' would reach the opener as an option.
    if (url.empty() || url.front() == '-') {
        throw std::invalid_argument("Could not open URL '" + url + "': not a URL");
    }
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        // posix_spawnp returns its error number, so rc is used and not errno.
        throw std::runtime_error("Could not open URL '" + url +
                                 "': could not start xdg-open: " + std::strerror(rc));
    }
    children_.push_back(pid);
}

bool GuiBackend::StoreButton(const platform::Rect& rect, std::string_view label) {
    if (drawnCount_ < drawn_.size()) {
        drawn_[drawnCount_].rect = rect;
        drawn_[drawnCount_].label.assign(label);  // into the slot's own storage
    } else {
        drawn_.push_back({rect, std::string(label)});
    }
    ++drawnCount_;
    if (presses_.empty() && taps_.empty())
        return false;
    bool pressed = false;
    // One entry is used up per button: two presses of "OK" need two buttons with that label.
    if (auto it = std::find(presses_.begin(), presses_.end(), label); it != presses_.end()) {
        presses_.erase(it);
        pressed = true;
    }
    auto inside = [&rect](const Point& p) {
        // Right and bottom edges are excluded: x 10 with width 20 holds 10 up to but not including
        // 30, so adjoining buttons don't share a tap.
        return p.x >= rect.x && p.x < rect.x + rect.width && p.y >= rect.y &&
               p.y < rect.y + rect.height;
    };
    if (auto it = std::find_if(taps_.begin(), taps_.end(), inside); it != taps_.end()) {
        taps_.erase(it);
        pressed = true;
    }
    return pressed;
}

void GuiBackend::BeginPass() {
    drawnCount_ = 0;
    // A press or tap waits for the next pass only; most passes have none to move.
    if (!presses_.empty() || !pendingPresses_.empty()) {
        // The swap also moves last pass's unmatched presses out, to be cleared.
        presses_.swap(pendingPresses_);
        pendingPresses_.clear();
    }
    if (!taps_.empty() || !pendingTaps_.empty()) {
        taps_.swap(pendingTaps_);
        pendingTaps_.clear();
    }
    // Zero sends every button through StoreButton, where presses and taps are matched.
    quickSlots_ = presses_.empty() && taps_.empty() ? drawn_.size() : 0;
}

void GuiBackend::Press(std::string label) {
    pendingPresses_.push_back(std::move(label));
}

void GuiBackend::Tap(float x, float y) {
    pendingTaps_.push_back({x, y});
}

namespace {

class NullRequest;

}  // namespace

struct NullHttpClient::Queue {
    // Starts at 1 because a request's id 0 means it is not queued.
    std::uint64_t nextId = 1;
    // Non-owning pointers in order of sending; a request removes itself when destroyed.
    std::map<std::uint64_t, NullRequest*> pending;
};

namespace {

class NullRequest final : public platform::HttpRequest {
public:
    // Sharing the queue lets a request outlive its client.
    NullRequest(std::string url, std::shared_ptr<NullHttpClient::Queue> queue)
        : url_(std::move(url)), queue_(std::move(queue)) {}
    ~NullRequest() override {
        if (id_)
            queue_->pending.erase(id_);
    }

    const std::string& Url() const override { return url_; }
    bool IsDone() const override { return done_; }
    void Send(std::function<void()> onDone) override {
        if (done_ || id_)
            return;
        onDone_ = std::move(onDone);
        id_ = queue_->nextId++;
        queue_->pending.emplace(id_, this);
    }
    const platform::HttpResponse& Response() const override { return response_; }

    void Complete() {
        // Poll has already removed the entry, so the destructor must not look for it.
        id_ = 0;
        response_.isNetworkError = true;
        response_.error = "no HTTP client configured";
        done_ = true;
        // Moved to a local because the callback may destroy this request; no member is touched
        // afterwards.
        if (auto done = std::move(onDone_))
            done();
    }

private:
    std::string url_;
    std::shared_ptr<NullHttpClient::Queue> queue_;
    std::uint64_t id_ = 0;
    bool done_ = false;
    std::function<void()> onDone_;
    platform::HttpResponse response_;
};

}  // namespace

NullHttpClient::NullHttpClient() : queue_(std::make_shared<Queue>()) {}
NullHttpClient::~NullHttpClient() = default;

std::unique_ptr<platform::HttpRequest> NullHttpClient::Get(std::string url) {
    return std::make_unique<NullRequest>(std::move(url), queue_);
}

void NullHttpClient::Poll(double /*now*/) {
    // One at a time from the front: a completion may destroy other pending requests. Requests
    // sent by a completion wait for the next poll.
    const std::uint64_t end = queue_->nextId;
    while (!queue_->pending.empty() && queue_->pending.begin()->first < end) {
        auto it = queue_->pending.begin();
        NullRequest* request = it->second;
        queue_->pending.erase(it);
        request->Complete();
    }
}

std::optional<double> NullHttpClient::NextDue() const {
    if (queue_->pending.empty())
        return std::nullopt;
    return 0.0;
}

bool NullHttpClient::Busy() const {
    return !queue_->pending.empty();
}

}  // namespace xpromo::host
