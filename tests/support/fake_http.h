#pragma once
// A scripted HTTP client on virtual time. Each URL gets a reply (or a sequence of replies, one
// per request, the last repeating); unknown URLs get 404. A reply completes exactly `latency`
// seconds of engine time after the request was sent, from Poll, never inside Send.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/host/core/pump.h"
#include "xpromo/platform/http.h"

namespace xpromo::support {

struct FakeReply {
    long status = 200;
    std::string body;
    bool networkError = false;
    std::string error;         // the error text of a network error
    bool neverAnswer = false;  // stays in flight until the request is destroyed
    double latency = 0;

    static FakeReply Ok(std::string body, double latency = 0);
    static FakeReply Bytes(const std::vector<std::uint8_t>& bytes, double latency = 0);
    static FakeReply Status(long status, std::string body = {}, double latency = 0);
    static FakeReply NetworkError(std::string error = "Cannot connect to destination host",
                                  double latency = 0);
    static FakeReply Never();
};

struct FakeRequestRecord {
    double time = 0;  // engine time when the request was sent
    std::string url;
};

class FakeHttp final : public platform::HttpClient, public host::Pump {
public:
    // `now` returns the engine's time.
    explicit FakeHttp(std::function<double()> now);
    ~FakeHttp() override;

    // Every request for `url` gets `reply`.
    void Reply(const std::string& url, FakeReply reply);
    // Every request for a URL that starts with `prefix` and has no reply of its own gets `reply`
    // (the first such prefix set counts).
    void ReplyToPrefix(const std::string& prefix, FakeReply reply);
    // Request i gets replies[i]; the last one repeats.
    void ReplySequence(const std::string& url, std::vector<FakeReply> replies);
    void Forget(const std::string& url);

    std::vector<FakeRequestRecord> Requests() const;
    std::vector<std::string> RequestedUrls() const;
    int RequestCount(std::string_view url) const;
    // Requests sent and not yet completed (never-answering ones included).
    std::size_t InFlight() const;

    // platform::HttpClient
    std::unique_ptr<platform::HttpRequest> Get(std::string url) override;

    // host::Pump
    void Poll(double now) override;
    std::optional<double> NextDue() const override;
    bool Busy() const override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace xpromo::support
