// The content server's socket stream: it gives up at once when the server stops, bounds the
// time a request may take to arrive, drops a connection a handler marks, and never raises
// SIGPIPE.
#include "xpromo/host/net/connection_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xpromo::host {

// Polls the socket together with the server's stop descriptor, so one wait ends on readiness, on
// stopping or on the time-out.
bool ConnectionStream::WaitFor(short events, int timeoutMs) const {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Stopping wins even when the socket is ready too. A hang-up or error also counts as
        // ready, so the recv or send that follows reports it.
        return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
}

bool ConnectionStream::WaitForRequest(int keepAliveMs) const {
    // Bytes left over from the last recv are no longer in the socket, so poll would miss a next
    // request that arrived along with the previous one.
    return begin_ < end_ || WaitFor(POLLIN, keepAliveMs);
}

void ConnectionStream::StartRequest() {
    readDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestReadMs);
}

bool ConnectionStream::is_readable() const {
    return begin_ < end_ || WaitFor(POLLIN, ReadWaitMs());
}

bool ConnectionStream::is_writable() const {
    return !connection_.drop && WaitFor(POLLOUT, writeTimeoutMs_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    // The socket is touched only when the buffer is used up. A call may return fewer bytes than
    // asked, and 0 means the peer closed.
    if (begin_ == end_) {
        if (!WaitFor(POLLIN, ReadWaitMs())) {
            return -1;
        }
        ssize_t n;
        do {
            n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            return n;
        }
        begin_ = 0;
        end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    // The drop mark fails the write before a byte leaves, which is how a handler suppresses its
    // reply.
    if (connection_.drop || !WaitFor(POLLOUT, writeTimeoutMs_)) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    Address(true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    Address(false, ip, port);
}

int ConnectionStream::ReadWaitMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          readDeadline_ - std::chrono::steady_clock::now())
                          .count();
    // With a 5000 ms time-out, 9000 ms left gives 5000 and 2000 left gives 2000. A passed deadline
    // gives 0, since a negative value would make poll wait forever.
    return static_cast<int>(std::clamp<long long>(left, 0, readTimeoutMs_));
}

void ConnectionStream::Address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int got = peer ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (got != 0) {
        // On failure the caller's ip and port stay as they were.
        return;
    }
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

}  // namespace xpromo::host
