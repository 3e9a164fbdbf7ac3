#pragma once
// HTTP GET for routines. Destroying a request cancels it at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "xpromo/platform/routine.h"

namespace xpromo::platform {

// The largest body a request takes by default; components also cap the files they cache with it.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct HttpResponse {
    bool isNetworkError = false;  // no response: name resolution, connection, transfer failure
    bool isHttpError = false;     // a response with status 400 or above
    long status = 0;              // 0 when there was no response
    std::string error;            // empty on success
    std::string body;

    std::string_view Text() const { return body; }
    std::span<const std::uint8_t> Bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
    }
};

// The error text of a response with an HTTP error status, e.g. "HTTP/1.1 404 Not Found".
std::string HttpStatusText(long status);

class HttpRequest {
public:
    virtual ~HttpRequest() = default;
    virtual const std::string& Url() const = 0;
    virtual bool IsDone() const = 0;
    // Starts the request; onDone runs once, on the main thread, from the engine's loop. It
    // never runs after the request has been destroyed.
    virtual void Send(std::function<void()> onDone) = 0;
    // Valid once IsDone().
    virtual const HttpResponse& Response() const = 0;

    // co_await *request inside a Routine: sends it and resumes when it is done.
    auto operator co_await() {
        struct Awaiter {
            HttpRequest& request;
            bool await_ready() const { return request.IsDone(); }
            void await_suspend(Routine::Handle h) {
                RoutineHost* host = h.promise().host;
                RoutineId id = h.promise().id;
                request.Send([host, id] { host->ResumeSoon(id); });
            }
            const HttpResponse& await_resume() const { return request.Response(); }
        };
        return Awaiter{*this};
    }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::unique_ptr<HttpRequest> Get(std::string url) = 0;
};

}  // namespace xpromo::platform
