// An HTTP client decorator that records every request it hands out, for the pass summary.
#include "app/board/recording_http.h"

#include <utility>

namespace xpromo::app {

namespace {

// Wraps each request of the inner client so that its sending and its completion are written to a
// journal shared with the client. Send appends an entry and remembers its index; on completion the
// callback fills in that same entry, tells the observer, and then calls the owner's callback. A
// request that is created but not sent leaves no entry.
class RecordingRequest final : public platform::HttpRequest {
public:
    RecordingRequest(std::unique_ptr<platform::HttpRequest> inner,
                     std::shared_ptr<RecordingHttpClient::Journal> journal,
                     std::function<double()> clock)
        : inner_(std::move(inner)), journal_(std::move(journal)), clock_(std::move(clock)) {}

    const std::string& Url() const override { return inner_->Url(); }
    bool IsDone() const override { return inner_->IsDone(); }
    const platform::HttpResponse& Response() const override { return inner_->Response(); }

    void Send(std::function<void()> onDone) override {
        std::size_t index = 0;
        {
            // The lock ends with this block, before the inner Send, so a completion running inside
            // that call could lock the mutex again without deadlock.
            std::lock_guard lock(journal_->mutex);
            // An index is kept instead of a reference because later sends may reallocate the
            // vector; entries are only appended, so the index stays right.
            index = journal_->entries.size();
            RecordedRequest entry;
            entry.sent = clock_();
            entry.url = inner_->Url();
            journal_->entries.push_back(std::move(entry));
        }
        // The inner request never calls back after it is destroyed, and it dies with us, so
        // `this` is alive whenever the callback runs.
        inner_->Send([this, index, onDone = std::move(onDone)] {
            const platform::HttpResponse& r = inner_->Response();
            RecordedRequest copy;
            std::function<void(const RecordedRequest&)> observer;
            {
                std::lock_guard lock(journal_->mutex);
                RecordedRequest& e = journal_->entries[index];
                e.done = true;
                e.finished = clock_();
                e.networkError = r.isNetworkError;
                e.status = r.status;
                e.error = r.error;
                // The entry and the observer are copied under the lock and used after it is
                // released, so an observer may call Requests or SetObserver, which lock the same
                // non-recursive mutex.
                copy = e;
                observer = journal_->observer;
            }
            if (observer)
                observer(copy);
            // Comes last, so nothing in this callback touches the request after its owner has
            // reacted.
            if (onDone)
                onDone();
        });
    }

private:
    std::unique_ptr<platform::HttpRequest> inner_;
    std::shared_ptr<RecordingHttpClient::Journal> journal_;
    std::function<double()> clock_;
};

}  // namespace

RecordingHttpClient::RecordingHttpClient(std::unique_ptr<platform::HttpClient> inner,
                                         std::function<double()> clock)
    : inner_(std::move(inner)), clock_(std::move(clock)), journal_(std::make_shared<Journal>()) {}

RecordingHttpClient::~RecordingHttpClient() = default;

std::unique_ptr<platform::HttpRequest> RecordingHttpClient::Get(std::string url) {
    // The request gets its own copy of the clock but shares the journal, so entries from all
    // requests land in one list.
    return std::make_unique<RecordingRequest>(inner_->Get(std::move(url)), journal_, clock_);
}

// The observer is looked up at completion, so a new one also hears of requests already in flight;
// an empty function turns notification off.
void RecordingHttpClient::SetObserver(std::function<void(const RecordedRequest&)> observer) {
    std::lock_guard lock(journal_->mutex);
    journal_->observer = std::move(observer);
}

// Returns a snapshot: entries still in flight have done false, and later completions do not change
// the copy.
std::vector<RecordedRequest> RecordingHttpClient::Requests() const {
    std::lock_guard lock(journal_->mutex);
    return journal_->entries;
}

}  // namespace xpromo::app
