/*
 * Runs HTTP GET transfers without blocking, on one curl multi handle shared by a client and the
 * requests it made. Send vets the URL, sets up an easy handle and adds it to the multi; Poll
 * drives curl and passes each finished transfer to Finished, which either restarts the request for
 * a redirect or queues it as ready. Failures found before curl is involved join the same queue, so
 * callbacks run from Poll and not from inside Send. Poll then delivers the queue in order. The
 * shared state has no lock, so a client and its requests belong on one thread.
 */
#include "xpromo/host/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace xpromo::host {

namespace {

// RefusalOf tests the same two names before curl sees a URL, so a further scheme has to be added
// in both places.
constexpr const char* kAllowedProtocols = "http,https";

// When the lambda throws, call_once leaves the flag unset, so the next client tries the
// initialisation again.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("HTTP client: curl_global_init failed");
        }
    });
}

// The scheme of `url`, lower-cased; empty when the URL has none.
std::string SchemeOf(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        // isalnum is undefined for negative values, which a plain char can hold for bytes above
        // 127.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme += static_cast<char>(std::tolower(u));
    }
    // front() exists here: a colon at index 0 was turned away above, and each accepted character
    // was appended. "3d:x" ends here, because a scheme must begin with a letter.
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) {
        return {};
    }
    return scheme;
}

// Empty when curl may fetch `url`; otherwise why not.
std::string RefusalOf(std::string_view url) {
    const std::string scheme = SchemeOf(url);
    if (scheme == "http" || scheme == "https") {
        return {};
    }
    if (scheme.empty()) {
        return "URL without a scheme: " + std::string(url);
    }
    // A host and port without a scheme can land here: "localhost:8080/x" yields the scheme
    // "localhost".
    return "unsupported URL scheme: " + scheme;
}

class CurlRequest;

// Shared by the client and its requests, so a request that outlives the client stays safe.
struct Core {
    HttpClientOptions options;
    CURLM* multi = nullptr;
    // Grows by curl's count of new connections whenever a handle leaves the multi, so a transfer
    // still running is not included yet.
    long connections = 0;
    // Easy handles now in the multi. Start raises it; Finished and the request's destructor lower
    // it. Poll skips curl at zero.
    int inMulti = 0;
    // Completions waiting for Poll, in order; each with its delivery number.
    std::deque<std::pair<std::uint64_t, CurlRequest*>> ready;
    // Keeps rising, which lets Poll tell entries queued by a callback from those that were waiting
    // before it.
    std::uint64_t nextReadySeq = 0;

    explicit Core(HttpClientOptions o) : options(o) {
        GlobalInitOnce();
        multi = curl_multi_init();
        if (multi == nullptr) {
            throw std::runtime_error("HTTP client: curl_multi_init failed");
        }
    }
    // Runs when the last owner lets go. A request still holds its core_ while its destructor
    // removes its easy handle, so the multi outlives the handles in it.
    ~Core() { curl_multi_cleanup(multi); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void Enqueue(CurlRequest* request) { ready.emplace_back(nextReadySeq++, request); }
    // The queue holds plain pointers, so a request that dies while Ready must be taken out or Poll
    // would call into freed memory.
    void Forget(CurlRequest* request) {
        std::erase_if(ready, [request](const auto& entry) { return entry.second == request; });
    }
};

class CurlRequest final : public platform::HttpRequest {
public:
    CurlRequest(std::shared_ptr<Core> core, std::string url)
        : core_(std::move(core)), url_(std::move(url)) {}

    // Destroying a request cancels it, and its callback is not called. The order matters: read the
    // connection count while the handle exists, take the handle out of the multi, then free it.
    ~CurlRequest() override {
        if (easy_ != nullptr) {
            if (inMulti_) {
                core_->connections += NumConnects();
                curl_multi_remove_handle(core_->multi, easy_);
                --core_->inMulti;
            }
            curl_easy_cleanup(easy_);
        }
        if (state_ == State::Ready) {
            core_->Forget(this);
        }
    }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    const std::string& Url() const override { return url_; }
    bool IsDone() const override { return state_ == State::Done; }
    const platform::HttpResponse& Response() const override {
        if (state_ != State::Done) {
            throw std::logic_error("HTTP response read before the request is done: " + url_);
        }
        return response_;
    }

    // Works once per request. Failures come back through Response() after a Poll, not from here;
    // only a second Send throws.
    void Send(std::function<void()> onDone) override {
        if (state_ != State::Idle) {
            throw std::logic_error("HTTP request sent twice: " + url_);
        }
        onDone_ = std::move(onDone);
        if (std::string refusal = RefusalOf(url_); !refusal.empty()) {
            FailNetwork(std::move(refusal));
            return;
        }
        easy_ = curl_easy_init();
        if (easy_ == nullptr) {
            FailNetwork("HTTP client: curl_easy_init failed");
            return;
        }
        const HttpClientOptions& o = core_->options;
        // Poll uses this pointer to get from curl's handle back to the request. Together with the
        // error buffer and the write callback it ties curl to this object's address, so the
        // request must not move.
        curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
        // Redirects are followed here rather than by curl, so every target is vetted first.
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
        if (o.timeoutMs > 0) {
            curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, o.timeoutMs);
        }
        // Lets curl give up early when the server announces its length; OnBody counts the bytes
        // for the other cases. The clamp keeps a huge size_t from turning negative in the signed
        // curl_off_t.
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::size_t>(
                             o.maxBodyBytes, static_cast<std::size_t>(INT64_MAX))));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        Start(url_);
        // Puts the request on the wire now rather than at the loop's next poll, so that work the
        // caller does next overlaps the round trip. Completions are still only read by Poll.
        if (state_ == State::InFlight) {
            int running = 0;
            curl_multi_perform(core_->multi, &running);
        }
    }

    // Called by the client when curl reports the transfer finished.
    void Finished(CURLcode code) {
        // Must precede Start, since a restarted handle reports on its new transfer. The handle
        // must also leave the multi before Start can add it again; its options stay set, so a
        // redirect needs just a new URL.
        core_->connections += NumConnects();
        curl_multi_remove_handle(core_->multi, easy_);
        inMulti_ = false;
        --core_->inMulti;

        if (code != CURLE_OK) {
            FailNetwork(NetworkErrorText(code));
            return;
        }
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        const char* location = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location != nullptr) {
            // The string behind location belongs to the easy handle, so it is copied before Start
            // reuses the handle.
            std::string target = location;
            if (std::string refusal = RefusalOf(target); !refusal.empty()) {
                FailNetwork(std::move(refusal));
                return;
            }
            // With a limit of 5, the fifth redirect arrives with redirects_ at 4 and is followed;
            // the sixth finds 5 and fails.
            if (redirects_ >= core_->options.maxRedirects) {
                FailNetwork("too many redirects (more than " +
                            std::to_string(core_->options.maxRedirects) + ") from " + url_);
                return;
            }
            ++redirects_;
            // OnBody has stored the redirect's own body, which would otherwise stand in front of
            // the final one and count toward the cap.
            response_.body.clear();
            Start(target);
            return;
        }
        response_.status = status;
        // An HTTP error keeps its status and body, unlike a network error, where FailNetwork wipes
        // both.
        if (status >= 400) {
            response_.isHttpError = true;
            response_.error = platform::HttpStatusText(status);
        }
        MakeReady();
    }

    // Called by the client's Poll, once, right before onDone.
    std::function<void()> Deliver() {
        // Done has to be set before the callback runs, because Response() throws in every other
        // state.
        state_ = State::Done;
        // Moved out so that the function lives in Poll while it runs; the callback may then
        // destroy this request.
        return std::move(onDone_);
    }

private:
    // Idle, InFlight, Ready, Done in that order, except that a failure in Send goes from Idle to
    // Ready. A redirect stays InFlight. Ready means the request is in the core's queue.
    enum class State { Idle, InFlight, Ready, Done };

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* request = static_cast<CurlRequest*>(self);
        const std::size_t n = size * count;
        std::string& body = request->response_.body;
        // Subtracting cannot wrap, as body never exceeds the cap, while adding n to the size
        // could. With a cap of 10 and 8 bytes held, 2 more fit and 3 abort the transfer.
        if (n > request->core_->options.maxBodyBytes - body.size()) {
            request->overCap_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        body.append(data, n);
        return n;
    }

    void Start(const std::string& url) {
        // The handle may have been used for an earlier hop, and NetworkErrorText takes non-empty
        // text here as the reason for the current failure.
        errorBuffer_[0] = '\0';
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        const CURLMcode added = curl_multi_add_handle(core_->multi, easy_);
        if (added != CURLM_OK) {
            FailNetwork(std::string("HTTP client: cannot start the transfer: ") +
                        curl_multi_strerror(added));
            return;
        }
        inMulti_ = true;
        ++core_->inMulti;
        state_ = State::InFlight;
    }

    long NumConnects() const {
        long n = 0;
        curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &n);
        return n;
    }

    std::string NetworkErrorText(CURLcode code) const {
        // The cap shows up in two ways: curl's own code when the length was announced, or a write
        // error from OnBody, which the flag tells apart from others.
        if (overCap_ || code == CURLE_FILESIZE_EXCEEDED) {
            return "response body over the limit of " +
                   std::to_string(core_->options.maxBodyBytes) + " bytes: " + url_;
        }
        std::string text = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code);
        // curl names only its own code here; the system's reason ("Connection refused") says
        // more.
        long osError = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
        constexpr std::string_view generic = ": Couldn't connect to server";
        // Text ending in ": Couldn't connect to server" gets that ending replaced by, say, ":
        // Connection refused". Different wording from curl fails the ends_with test and is left
        // alone.
        if (code == CURLE_COULDNT_CONNECT && osError != 0 && text.ends_with(generic)) {
            text.replace(text.size() - generic.size(), generic.size(),
                         ": " + std::system_category().message(static_cast<int>(osError)));
        }
        return text;
    }

    void FailNetwork(std::string error) {
        // Drops any partial body and status, so a failed response carries the error alone.
        response_ = {};
        response_.isNetworkError = true;
        response_.error = std::move(error);
        MakeReady();
    }

    void MakeReady() {
        state_ = State::Ready;
        core_->Enqueue(this);
    }

    std::shared_ptr<Core> core_;
    std::string url_;
    CURL* easy_ = nullptr;
    bool inMulti_ = false;
    bool overCap_ = false;
    long redirects_ = 0;
    State state_ = State::Idle;
    std::function<void()> onDone_;
    platform::HttpResponse response_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace

struct CurlHttpClient::Impl {
    std::shared_ptr<Core> core;
};

CurlHttpClient::CurlHttpClient(HttpClientOptions options)
    : impl_(std::make_unique<Impl>(Impl{std::make_shared<Core>(options)})) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
CurlHttpClient::~CurlHttpClient() = default;

// The request starts Idle and shares the core; no network work happens until Send.
std::unique_ptr<platform::HttpRequest> CurlHttpClient::Get(std::string url) {
    return std::make_unique<CurlRequest>(impl_->core, std::move(url));
}

void CurlHttpClient::Poll(double /*now*/) {
    Core& core = *impl_->core;
    if (core.inMulti > 0) {
        int running = 0;
        curl_multi_perform(core.multi, &running);
        int queued = 0;
        // A redirect handled in this loop only puts its handle back into the multi; the transfer
        // moves on at a later curl_multi_perform.
        while (CURLMsg* msg = curl_multi_info_read(core.multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            void* request = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &request);
            // Finished() may remove the handle, which invalidates msg; copy the result first.
            const CURLcode code = msg->data.result;
            static_cast<CurlRequest*>(request)->Finished(code);
        }
    }
    // Only what was ready before the first callback: a callback may queue or destroy others.
    if (core.ready.empty()) {
        return;
    }
    // Say 4 and 5 are ready, so last is 5, and the callback of 4 destroys request 5 and queues 6.
    // The loop sees 6 and stops, leaving it for the next Poll. Without this bound, a callback that
    // keeps sending failing requests would hold Poll forever.
    const std::uint64_t last = core.ready.back().first;
    while (!core.ready.empty() && core.ready.front().first <= last) {
        CurlRequest* request = core.ready.front().second;
        // Popped before delivery: once Done, a request no longer removes itself from the queue
        // when destroyed.
        core.ready.pop_front();
        std::function<void()> onDone = request->Deliver();
        if (onDone) {
            onDone();
        }
    }
}

std::optional<double> CurlHttpClient::NextDue() const {
    if (!impl_->core->ready.empty()) {
        return 0.0;
    }
    // Transfers in flight have no known due time; Wait sleeps on their sockets instead.
    return std::nullopt;
}

bool CurlHttpClient::Busy() const {
    const Core& core = *impl_->core;
    return core.inMulti > 0 || !core.ready.empty();
}

bool CurlHttpClient::Wait(double maxSeconds) {
    Core& core = *impl_->core;
    if (!core.ready.empty()) {
        return true;
    }
    double ms = maxSeconds * 1000.0;
    if (!(ms > 0)) {  // negative or NaN
        ms = 0;
    }
    // Converting a double beyond int's range is undefined, so infinity or very long waits become
    // INT_MAX milliseconds, about 24.8 days.
    const int timeoutMs = static_cast<int>(std::min(ms, static_cast<double>(INT_MAX)));
    int numfds = 0;
    // Sleeps until a socket is active or the time is up, even with no transfers. It completes
    // nothing, so a Poll has to follow.
    curl_multi_poll(core.multi, nullptr, 0, timeoutMs, &numfds);
    return true;
}

long CurlHttpClient::ConnectionsOpened() const {
    return impl_->core->connections;
}

}  // namespace xpromo::host
