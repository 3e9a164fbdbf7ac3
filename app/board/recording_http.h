#pragma once
// An HTTP client decorator that records every request it hands out, for the pass summary.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xpromo/platform/http.h"

namespace xpromo::app {

struct RecordedRequest {
    double sent = 0;      // clock time when the request was sent
    double finished = 0;  // clock time when it completed; valid when done
    std::string url;
    bool done = false;          // completed (not cancelled or still in flight)
    bool networkError = false;  // completed without a response
    long status = 0;            // HTTP status of a completed response
    std::string error;          // the response's error text; empty on success
};

class RecordingHttpClient final : public platform::HttpClient {
public:
    // `clock` gives the time stamps; `inner` does the work.
    RecordingHttpClient(std::unique_ptr<platform::HttpClient> inner, std::function<double()> clock);
    ~RecordingHttpClient() override;

    std::unique_ptr<platform::HttpRequest> Get(std::string url) override;

    // Runs on the main thread after each request completes, before its owner hears of it.
    void SetObserver(std::function<void(const RecordedRequest&)> observer);

    // Every request sent so far, in the order they were sent.
    std::vector<RecordedRequest> Requests() const;
    platform::HttpClient& Inner() { return *inner_; }

    struct Journal {
        mutable std::mutex mutex;
        std::vector<RecordedRequest> entries;
        std::function<void(const RecordedRequest&)> observer;
    };

private:
    std::unique_ptr<platform::HttpClient> inner_;
    std::function<double()> clock_;
    // Shared with the requests, which may outlive the client by a moment during teardown.
    std::shared_ptr<Journal> journal_;
};

}  // namespace xpromo::app
