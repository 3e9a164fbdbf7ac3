#pragma once
// HTTP GET on libcurl's multi interface, driven by the engine loop on the main thread.
#include <cstddef>
#include <memory>
#include <string>

#include "xpromo/host/core/pump.h"
#include "xpromo/platform/http.h"

namespace xpromo::host {

struct HttpClientOptions {
    std::size_t maxBodyBytes = platform::kMaxBodyBytes;  // a larger body is a network error
    long connectTimeoutMs = 5000;
    long maxRedirects = 5;
    long timeoutMs = 0;  // 0: no overall time-out
};

class CurlHttpClient final : public platform::HttpClient, public Pump {
public:
    explicit CurlHttpClient(HttpClientOptions options = {});
    ~CurlHttpClient() override;

    std::unique_ptr<platform::HttpRequest> Get(std::string url) override;

    // Pump
    void Poll(double now) override;
    std::optional<double> NextDue() const override;
    bool Busy() const override;
    bool Wait(double maxSeconds) override;

    // Connections opened so far (a reused connection counts once).
    long ConnectionsOpened() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xpromo::host
