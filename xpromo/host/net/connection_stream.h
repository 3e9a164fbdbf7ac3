#pragma once
// The content server's socket stream: it gives up at once when the server stops, bounds the
// time a request may take to arrive, drops a connection a handler marks, and never raises
// SIGPIPE. Private to the content server.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>

namespace xpromo::host {

// A request's line and headers must arrive within this long, however slowly they trickle in;
// each single read also times out after the server's read time-out.
inline constexpr int kRequestReadMs = 10'000;

// The connection a server thread is handling; a handler marks it to be dropped.
struct Connection {
    bool drop = false;
};

class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, int stopFd, int readTimeoutMs, int writeTimeoutMs,
                     const Connection& connection)
        : fd_(fd),
          stopFd_(stopFd),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs),
          connection_(connection) {}

    // True when the socket becomes ready for `events` within the time-out and the server is
    // not stopping.
    bool WaitFor(short events, int timeoutMs) const;
    bool WaitForRequest(int keepAliveMs) const;
    // Starts the time the next request has to arrive whole.
    void StartRequest();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

private:
    // The read time-out, cut short by the request's deadline.
    int ReadWaitMs() const;
    void Address(bool peer, std::string& ip, int& port) const;

    int fd_;
    int stopFd_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    const Connection& connection_;
    std::chrono::steady_clock::time_point readDeadline_ = std::chrono::steady_clock::now();
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
};

inline int Millis(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

}  // namespace xpromo::host
