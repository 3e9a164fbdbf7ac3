/*
 * Plays back scripted HTTP replies on virtual time. A request picks its reply when it is sent and
 * joins a pending list with a due time; Poll later takes the due entries off that list and
 * completes them. The client owns the shared State and requests refer to it weakly, so a request
 * may outlive the client. Completion happens only in Poll, so callbacks never run inside Send.
 */
#include "tests/support/fake_http.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace xpromo::support {

class FakeRequest;

struct FakeHttp::State {
    std::function<double()> now;
    std::map<std::string, std::vector<FakeReply>, std::less<>> scripts;
    std::map<std::string, std::size_t, std::less<>> served;  // requests sent per URL
    std::vector<FakeRequestRecord> log;

    struct Pending {
        // Not owned. The pointer stays valid because a request removes its entry when destroyed,
        // and Poll erases the entry before completing the request.
        FakeRequest* request;
        double due;  // +infinity: never answers
        // Send order, which settles ties between requests due at the same time.
        std::uint64_t order;
    };
    std::vector<Pending> pending;
    std::uint64_t nextOrder = 0;
    std::vector<std::pair<std::string, FakeReply>> prefixReplies;

    // The count covers every request for the URL and is not reset when a script is replaced or
    // forgotten. A sequence set after one earlier request therefore starts at its second reply.
    FakeReply NextReply(const std::string& url) {
        auto it = scripts.find(url);
        std::size_t& count = served[url];
        const std::size_t index = count++;
        // An empty sequence counts as no script, which also keeps size() - 1 below from wrapping
        // around.
        if (it == scripts.end() || it->second.empty()) {
            for (const auto& [prefix, reply] : prefixReplies) {
                if (url.rfind(prefix, 0) == 0)
                    return reply;
            }
            return FakeReply::Status(404, "Not Found");
        }
        // With two replies, requests 0, 1 and 2 get replies 0, 1 and 1.
        return it->second[std::min(index, it->second.size() - 1)];
    }

    void Remove(const FakeRequest* request) {
        std::erase_if(pending, [request](const Pending& p) { return p.request == request; });
    }
};

class FakeRequest final : public platform::HttpRequest {
public:
    FakeRequest(std::string url, std::weak_ptr<FakeHttp::State> state)
        : url_(std::move(url)), state_(std::move(state)) {}
    ~FakeRequest() override {
        // Without this, Poll would call into a destroyed request. Once the client is gone there is
        // no list left to leave.
        if (auto s = state_.lock())
            s->Remove(this);
    }

    const std::string& Url() const override { return url_; }
    bool IsDone() const override { return done_; }
    const platform::HttpResponse& Response() const override { return response_; }

    void Send(std::function<void()> onDone) override {
        auto s = state_.lock();
        // A second Send does nothing, and neither does one after the client is gone: the callback
        // is then dropped and never called.
        if (!s || sent_)
            return;
        sent_ = true;
        onDone_ = std::move(onDone);
        const double now = s->now();
        s->log.push_back({now, url_});
        // The reply is copied here, so script changes made while the request is in flight do not
        // affect it.
        reply_ = s->NextReply(url_);
        // Sent at 2.0 with latency 0.5, a request is due at 2.5. A negative latency counts as 0,
        // and infinity is later than any time Poll is given in practice.
        const double due = reply_.neverAnswer ? std::numeric_limits<double>::infinity()
                                              : now + std::max(0.0, reply_.latency);
        s->pending.push_back({this, due, s->nextOrder++});
    }

    void Complete() {
        if (reply_.networkError) {
            response_.isNetworkError = true;
            response_.error = reply_.error;
        } else {
            response_.status = reply_.status;
            response_.body = reply_.body;
            // Statuses from 400 up are marked as errors but still deliver their body.
            if (reply_.status >= 400) {
                response_.isHttpError = true;
                response_.error = platform::HttpStatusText(reply_.status);
            }
        }
        // Set before the callback so that it already sees the finished request.
        done_ = true;
        if (onDone_) {
            // The callback may destroy this request, so it runs from a local copy and no member is
            // touched afterwards.
            auto callback = std::move(onDone_);
            callback();
        }
    }

private:
    std::string url_;
    std::weak_ptr<FakeHttp::State> state_;
    FakeReply reply_;
    platform::HttpResponse response_;
    std::function<void()> onDone_;
    bool sent_ = false;
    bool done_ = false;
};

FakeReply FakeReply::Ok(std::string body, double latency) {
    FakeReply r;
    r.body = std::move(body);
    r.latency = latency;
    return r;
}

FakeReply FakeReply::Bytes(const std::vector<std::uint8_t>& bytes, double latency) {
    return Ok(std::string(bytes.begin(), bytes.end()), latency);
}

FakeReply FakeReply::Status(long status, std::string body, double latency) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.latency = latency;
    return r;
}

FakeReply FakeReply::NetworkError(std::string error, double latency) {
    FakeReply r;
    r.status = 0;
    r.networkError = true;
    r.error = std::move(error);
    r.latency = latency;
    return r;
}

FakeReply FakeReply::Never() {
    FakeReply r;
    r.neverAnswer = true;
    return r;
}

FakeHttp::FakeHttp(std::function<double()> now) : state_(std::make_shared<State>()) {
    state_->now = std::move(now);
}

FakeHttp::~FakeHttp() = default;

void FakeHttp::Reply(const std::string& url, FakeReply reply) {
    state_->scripts[url] = {std::move(reply)};
}

void FakeHttp::ReplyToPrefix(const std::string& prefix, FakeReply reply) {
    // Setting a prefix again replaces its reply and moves it to the end, behind overlapping
    // prefixes that were set earlier.
    std::erase_if(state_->prefixReplies, [&](const auto& p) { return p.first == prefix; });
    state_->prefixReplies.emplace_back(prefix, std::move(reply));
}

void FakeHttp::ReplySequence(const std::string& url, std::vector<FakeReply> replies) {
    state_->scripts[url] = std::move(replies);
}

// Later requests fall back to a matching prefix reply or to 404. The request log stays.
void FakeHttp::Forget(const std::string& url) {
    if (auto it = state_->scripts.find(url); it != state_->scripts.end()) {
        state_->scripts.erase(it);
    }
}

std::vector<FakeRequestRecord> FakeHttp::Requests() const {
    return state_->log;
}

std::vector<std::string> FakeHttp::RequestedUrls() const {
    std::vector<std::string> out;
    for (const auto& r : state_->log)
        out.push_back(r.url);
    return out;
}

int FakeHttp::RequestCount(std::string_view url) const {
    return static_cast<int>(
        std::count_if(state_->log.begin(), state_->log.end(),
                      [url](const FakeRequestRecord& r) { return r.url == url; }));
}

std::size_t FakeHttp::InFlight() const {
    return state_->pending.size();
}

std::unique_ptr<platform::HttpRequest> FakeHttp::Get(std::string url) {
    // Nothing is logged or scheduled until the caller calls Send.
    return std::make_unique<FakeRequest>(std::move(url), state_);
}

void FakeHttp::Poll(double now) {
    // One at a time, earliest first: a callback may send or destroy other requests.
    for (;;) {
        // Each round searches the list afresh, since the last callback may have changed it and
        // invalidated iterators. A request sent by a callback can be answered in this same call if
        // it is already due.
        auto& pending = state_->pending;
        auto next = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->due > now)
                continue;
            if (next == pending.end() || it->due < next->due ||
                (it->due == next->due && it->order < next->order)) {
                next = it;
            }
        }
        if (next == pending.end())
            return;
        FakeRequest* request = next->request;
        // Erased first, because Complete may change the list or destroy the request.
        pending.erase(next);
        request->Complete();
    }
}

std::optional<double> FakeHttp::NextDue() const {
    std::optional<double> due;
    for (const auto& p : state_->pending) {
        // A request that never answers offers no time to advance to, so with only such requests
        // the result is empty.
        if (p.due == std::numeric_limits<double>::infinity())
            continue;
        if (!due || p.due < *due)
            due = p.due;
    }
    return due;
}

bool FakeHttp::Busy() const {
    // Also true when only never-answering requests remain, although NextDue is then empty.
    return !state_->pending.empty();
}

}  // namespace xpromo::support
