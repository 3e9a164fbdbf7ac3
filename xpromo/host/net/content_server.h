#pragma once
// Serves a content folder over HTTP on loopback, with per-path faults for tests.
// Catalogue files (.csv) may hold the placeholder "{{base}}", replaced by BaseUrl() when
// served, so a sample catalogue works from whatever port the server listens on.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "xpromo/host/net/access_log.h"

namespace xpromo::host {

struct ContentFault {
    int status = 0;               // non-zero: reply with this status (and a short body)
    int delayMs = 0;              // wait this long before replying
    bool neverAnswer = false;     // hold the request open until the server stops
    bool dropConnection = false;  // close the connection without a reply
    long truncateAt = -1;         // >= 0: announce the full length, send this many bytes, close
    std::string body;             // non-empty: reply with this body instead of the file
    bool hasBody = false;         // reply with `body` even when it is empty
    std::string redirectTo;       // non-empty: 302 to this location
    bool chunked = false;         // send the body chunked, so no length is announced

    static ContentFault Status(int status);
    static ContentFault Body(std::string body);
    static ContentFault NeverAnswer();
    static ContentFault DropConnection();
    static ContentFault TruncateAt(long bytes);
    static ContentFault RedirectTo(std::string location);
};

struct ServedRequest {
    double time = 0;  // seconds since the server started, when the request arrived
    std::string path;
    int status = 0;  // 0 while unanswered, and for a dropped or held request
};

class ContentServer {
public:
    // Serves `folder` on 127.0.0.1; port 0 picks a free one.
    explicit ContentServer(std::filesystem::path folder, int port = 0);
    ~ContentServer();  // stops and joins; requests held open are released
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

    void SetFault(const std::string& path, ContentFault fault);
    void ClearFaults();
    void SetDelayAll(int delayMs);  // latency added to every reply
    // Each answered request is written to `log` in the combined format; nullptr: none.
    void SetAccessLog(std::shared_ptr<AccessLogFile> log);

    std::vector<ServedRequest> Requests() const;
    long ConnectionsAccepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xpromo::host
