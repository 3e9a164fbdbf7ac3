/*
 * Serves the regular files below one folder on loopback and can spoil, delay or withhold replies
 * path by path. Each connection occupies a pool thread that loops over its requests; a GET reaches
 * Handle, which notes the arrival, copies the path's fault, waits out any delay, then drops,
 * redirects or builds a body and records the outcome. Faults, delay, request list, log pointer and
 * stop flag share one mutex, which is not held while files are read or log lines written. Stopping
 * needs two signals, a condition variable for paused handlers and a pipe for threads polling
 * sockets, both raised before the listening thread is joined.
 */
#include "xpromo/host/net/content_server.h"

#include "xpromo/host/net/connection_stream.h"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "xpromo/platform/http.h"

namespace xpromo::host {

ContentFault ContentFault::Status(int status) {
    ContentFault f;
    f.status = status;
    return f;
}

// Setting hasBody makes an empty string count as a body; without it Body("") would look like no
// fault and the file would be served.
ContentFault ContentFault::Body(std::string body) {
    ContentFault f;
    f.body = std::move(body);
    f.hasBody = true;
    return f;
}

ContentFault ContentFault::NeverAnswer() {
    ContentFault f;
    f.neverAnswer = true;
    return f;
}

ContentFault ContentFault::DropConnection() {
    ContentFault f;
    f.dropConnection = true;
    return f;
}

// A count at or past the body's length changes nothing, 0 sends none of the body, and a negative
// one turns truncation off.
ContentFault ContentFault::TruncateAt(long bytes) {
    ContentFault f;
    f.truncateAt = bytes;
    return f;
}

ContentFault ContentFault::RedirectTo(std::string location) {
    ContentFault f;
    f.redirectTo = std::move(location);
    return f;
}

namespace fs = std::filesystem;

namespace {

constexpr const char* kHost = "127.0.0.1";
// Enough threads that a handful of slow or idle clients cannot keep a normal GET waiting.
constexpr std::size_t kWorkerThreads = 64;
constexpr std::string_view kBasePlaceholder = "{{base}}";

// Lets Handle reach the connection its thread is serving, since the library passes handlers only
// the request and response. It points at a local of process_and_close_socket, so it is cleared
// before that returns.
thread_local Connection* currentConnection = nullptr;

std::string ContentTypeOf(const fs::path& path) {
    std::string ext = path.extension().string();
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes from 0x80 up would be as a signed char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".html" || ext == ".htm") {
        return "text/html";
    }
    if (ext == ".txt") {
        return "text/plain";
    }
    if (ext == ".csv") {
        return "text/csv";
    }
    if (ext == ".jpg" || ext == ".jpeg") {
        return "image/jpeg";
    }
    if (ext == ".gif") {
        return "image/gif";
    }
    if (ext == ".png") {
        return "image/png";
    }
    return "application/octet-stream";
}

// "404 Not Found": the body of an error reply.
std::string StatusBody(int status) {
    std::string text = platform::HttpStatusText(status);
    const auto space = text.find(' ');
    // Keeps what follows the first space, so "404 Not Found" becomes "Not Found" and a newline.
    return (space == std::string::npos ? text : text.substr(space + 1)) + "\n";
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // expanded again. `from` must not be empty.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Handlers and the listening thread refer to this object by reference, so it stays at one heap
// address, cannot be copied, and must outlive the thread.
struct ContentServer::Impl {
    fs::path root;  // canonical
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    int port = 0;
    // The stop byte is written once and never read back, so the read end stays readable for every
    // thread that polls it.
    int stopPipe[2] = {-1, -1};
    std::atomic<long> connections{0};
    // Set when the listen call returns, so the constructor's wait also ends if listening fails at
    // once.
    std::atomic<bool> listenEnded{false};

    // Guards the fields from `stopping` to `accessLog`.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, ContentFault> faults;
    int delayAllMs = 0;
    std::vector<ServedRequest> requests;
    std::shared_ptr<AccessLogFile> accessLog;

    // Keeps its own loop over each connection, so it can count connections, drop one without
    // a reply, and end every wait as soon as the server stops.
    class Server final : public httplib::Server {
    public:
        explicit Server(Impl& owner) : owner_(owner) {}

    private:
        // Runs on a pool thread for the whole life of one connection, and closes the socket itself
        // on the way out.
        bool process_and_close_socket(socket_t sock) override {
            ++owner_.connections;
            // Headers and body go out in separate writes; without this the second one waits
            // for the client's delayed ACK.
            const int on = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Connection connection;
            currentConnection = &connection;
            ConnectionStream stream(sock, owner_.stopPipe[0],
                                    Millis(read_timeout_sec_, read_timeout_usec_),
                                    Millis(write_timeout_sec_, write_timeout_usec_), connection);
            const int keepAliveMs = static_cast<int>(keep_alive_timeout_sec_ * 1000);
            // On the last permitted request `left` is 1, which tells the library to close the
            // connection after that reply.
            for (size_t left = keep_alive_max_count_; left > 0; --left) {
                if (!stream.WaitForRequest(keepAliveMs)) {
                    break;
                }
                // The deadline starts only once the first bytes are there, so idle time between
                // requests does not count against it.
                stream.StartRequest();
                bool closed = false;
                const bool ok =
                    process_request(stream, left == 1, closed, [](httplib::Request&) {});
                if (!ok || closed || connection.drop) {
                    break;
                }
            }
            currentConnection = nullptr;
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return true;
        }

        Impl& owner_;
    };

    Server server{*this};
    std::thread thread;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        for (int fd : stopPipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    // The returned index stays valid because entries are only ever appended. The time is taken
    // under the lock, which keeps the list in order of arrival.
    std::size_t RecordArrival(const std::string& path) {
        std::lock_guard lock(mutex);
        requests.push_back({Elapsed(), path, 0});
        return requests.size() - 1;
    }
    void RecordStatus(std::size_t index, int status) {
        std::lock_guard lock(mutex);
        requests[index].status = status;
    }
    // An answered request in the access log, when there is one.
    void LogAccess(const httplib::Request& req, int status, std::size_t bodyBytes) {
        // The pointer is copied under the lock and written through outside it, so slow disk writes
        // do not hold up other handlers and a log replaced meanwhile stays alive until this line
        // is out.
        std::shared_ptr<AccessLogFile> log;
        {
            std::lock_guard lock(mutex);
            log = accessLog;
        }
        if (!log)
            return;
        AccessRecord r;
        r.remoteAddress = req.remote_addr;
        r.time = std::chrono::system_clock::now();
        r.method = req.method;
        r.target = req.target.empty() ? req.path : req.target;
        r.version = req.version;
        r.status = status;
        r.bodyBytes = bodyBytes;
        r.referer = req.get_header_value("Referer");
        r.userAgent = req.get_header_value("User-Agent");
        log->Write(r);
    }

    // Waits `ms` (forever when negative); false when the server began to stop meanwhile.
    bool Pause(int ms) {
        // The predicate is checked before sleeping and after every wake-up, so a stop that came
        // earlier returns at once and a spurious wake-up does not end the pause.
        std::unique_lock lock(mutex);
        if (ms < 0) {
            wake.wait(lock, [this] { return stopping; });
        } else {
            wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
        }
        return !stopping;
    }

    // The file below the root that `urlPath` names; nullopt for anything that leaves it.
    std::optional<fs::path> Resolve(const std::string& urlPath) const {
        // A NUL byte would cut the path short in the system calls, so the file opened would not be
        // the one checked.
        if (urlPath.empty() || urlPath.front() != '/' || urlPath.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        fs::path relative;
        std::istringstream segments(urlPath);
        for (std::string segment; std::getline(segments, segment, '/');) {
            if (segment.empty()) {
                // Empty segments are skipped, so "/a//b.jpg" gives "a/b.jpg". As no segment holds
                // a slash, `relative` cannot turn absolute and replace the root when joined to it.
                continue;
            }
            if (segment == "." || segment == "..") {
                return std::nullopt;
            }
            relative /= segment;
        }
        if (relative.empty()) {
            return std::nullopt;
        }
        std::error_code ec;
        // canonical() follows symlinks, so a link out of the folder is caught below.
        const fs::path full = fs::canonical(root / relative, ec);
        if (ec) {
            return std::nullopt;
        }
        // Compares whole path components: with root /srv/content, the file /srv/content2/a fails
        // at "content2", where a plain string prefix test would accept it.
        const auto [rootEnd, fullAt] =
            std::mismatch(root.begin(), root.end(), full.begin(), full.end());
        if (rootEnd != root.end() || !fs::is_regular_file(full, ec)) {
            return std::nullopt;
        }
        return full;
    }

    std::string BaseUrl() const {
        return std::string("http://") + kHost + ":" + std::to_string(port);
    }

    // The fault fields are tried in a fixed order: delay, never answer, drop, redirect, then
    // status, body or file. An earlier one that ends the request hides the later ones.
    void Handle(const httplib::Request& req, httplib::Response& res) {
        const std::size_t index = RecordArrival(req.path);
        ContentFault fault;
        int delayMs = 0;
        {
            // The fault is copied, so changing or clearing faults does not affect a request
            // already waiting. Delays add up: 100 ms for all and 200 ms for the path wait 300 ms.
            std::lock_guard lock(mutex);
            if (auto it = faults.find(req.path); it != faults.end()) {
                fault = it->second;
            }
            delayMs = delayAllMs + fault.delayMs;
        }
        // Once marked, the stream refuses writes, so whatever the library composes never leaves,
        // and the connection loop then closes the socket.
        auto drop = [&] {
            if (currentConnection != nullptr) {
                currentConnection->drop = true;
            }
            RecordStatus(index, 0);
        };
        // A delay cut short by stopping ends in a drop too, not in a late reply.
        if ((delayMs > 0 && !Pause(delayMs)) || fault.neverAnswer) {
            if (fault.neverAnswer) {
                Pause(-1);
            }
            drop();
            return;
        }
        if (fault.dropConnection) {
            drop();
            return;
        }
        if (!fault.redirectTo.empty()) {
            res.set_redirect(fault.redirectTo, 302);
            RecordStatus(index, 302);
            LogAccess(req, 302, 0);
            return;
        }

        int status = 200;
        std::string body;
        std::string type = ContentTypeOf(req.path);
        const bool substitute = fault.hasBody || !fault.body.empty();
        // A status alone gets a short plain-text body. With a body as well, that body is sent
        // under the type the path's extension gives.
        if (fault.status != 0) {
            status = fault.status;
            body = substitute ? fault.body : StatusBody(status);
            if (!substitute) {
                type = "text/plain";
            }
        } else if (substitute) {
            body = fault.body;
        } else if (auto file = Resolve(req.path)) {
            std::ifstream in(*file, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            if (!in || !content) {
                status = 500;
                body = StatusBody(status);
                type = "text/plain";
            } else {
                body = std::move(content).str();
                // Only files read from the folder get the placeholder filled in; a body set by a
                // fault goes out as given.
                if (type == "text/csv") {
                    ReplaceAll(body, kBasePlaceholder, BaseUrl());
                }
            }
        } else {
            status = 404;
            body = StatusBody(status);
            type = "text/plain";
        }

        res.status = status;
        const bool truncated =
            fault.truncateAt >= 0 && static_cast<std::size_t>(fault.truncateAt) < body.size();
        const std::size_t bodyBytes =
            truncated ? static_cast<std::size_t>(fault.truncateAt) : body.size();
        // Truncation takes precedence over chunking, because it needs an announced length to fall
        // short of: a 10-byte body cut at 4 announces 10 and sends 4.
        if (truncated) {
            // The provider runs after Handle has returned, so the body must live in shared storage
            // and not in a local.
            auto data = std::make_shared<std::string>(std::move(body));
            const auto cut = static_cast<std::size_t>(fault.truncateAt);
            res.set_content_provider(
                data->size(), type,
                [data, cut](size_t offset, size_t /*length*/, httplib::DataSink& sink) {
                    if (offset < cut) {
                        sink.write(data->data() + offset, cut - offset);
                    }
                    return false;  // ends the connection short of the announced length
                });
        } else if (fault.chunked) {
            auto data = std::make_shared<std::string>(std::move(body));
            res.set_chunked_content_provider(type, [data](size_t offset, httplib::DataSink& sink) {
                // A body of 2500 bytes goes out as 1024, 1024 and 452, with done() called
                // alongside the last piece. An empty body is done on the first call.
                const std::size_t n = std::min<std::size_t>(data->size() - offset, 1024);
                if (n > 0) {
                    sink.write(data->data() + offset, n);
                }
                if (offset + n == data->size()) {
                    sink.done();
                }
                return true;
            });
        } else {
            res.set_content(body, type);
        }
        // Recorded before the library sends the reply, so status and byte count tell what was
        // chosen, not what the client received.
        RecordStatus(index, status);
        LogAccess(req, status, bodyBytes);
    }
};

ContentServer::ContentServer(std::filesystem::path folder, int port)
    : impl_(std::make_unique<Impl>()) {
    // Every check that throws comes before the thread starts: a throwing constructor skips
    // ~ContentServer, and destroying a thread that was not joined would end the process.
    if (port < 0 || port > 65535) {
        throw std::invalid_argument("content server: port out of range: " + std::to_string(port));
    }
    std::error_code ec;
    impl_->root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(impl_->root, ec)) {
        throw std::runtime_error("content server: not a folder: " + folder.string());
    }
    // Non-blocking, so the write that signals the stop cannot hang the destructor.
    if (::pipe2(impl_->stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("content server: pipe: ") + std::strerror(errno));
    }

    Impl& impl = *impl_;
    impl.server.set_keep_alive_max_count(1000);
    // The library takes ownership of the queue it is handed.
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // The library's default adds SO_REUSEPORT, which lets a second server share a port
    // silently; a port in use must be an error.
    impl.server.set_socket_options([](socket_t sock) {
        // SO_REUSEADDR lets a restarted server bind its port while old connections linger in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    impl.server.Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.Handle(req, res);
    });
    // Binding is separate from listening, so the port is known, and a failure can be thrown,
    // before the thread exists.
    if (port == 0) {
        impl.port = impl.server.bind_to_any_port(kHost);
    } else if (impl.server.bind_to_port(kHost, port)) {
        impl.port = port;
    } else {
        impl.port = -1;
    }
    if (impl.port <= 0) {
        throw std::runtime_error(std::string("content server: cannot listen on ") + kHost + ":" +
                                 std::to_string(port));
    }

    impl.thread = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.listenEnded = true;
    });
    // The listening socket is open already; wait only so that stop() cannot miss the loop.
    while (!impl.server.is_running() && !impl.listenEnded) {
        std::this_thread::yield();
    }
}

ContentServer::~ContentServer() {
    {
        // The flag is set under the mutex so that a handler between its check and its sleep cannot
        // miss the wake-up.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(impl_->stopPipe[1], &byte, 1);
    impl_->server.stop();
    // The listen call returns only after the pool's threads have finished, so no handler still
    // uses Impl when it is freed.
    impl_->thread.join();
}

int ContentServer::Port() const {
    return impl_->port;
}

std::string ContentServer::BaseUrl() const {
    return impl_->BaseUrl();
}

void ContentServer::SetFault(const std::string& path, ContentFault fault) {
    std::lock_guard lock(impl_->mutex);
    // Replaces any earlier fault for the path. The key must equal the request's decoded path, with
    // its leading slash and without the query.
    impl_->faults[path] = std::move(fault);
}

void ContentServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    // The delay set for all replies stays in force.
    impl_->faults.clear();
}

void ContentServer::SetAccessLog(std::shared_ptr<AccessLogFile> log) {
    std::lock_guard lock(impl_->mutex);
    impl_->accessLog = std::move(log);
}

void ContentServer::SetDelayAll(int delayMs) {
    std::lock_guard lock(impl_->mutex);
    // Clamped, so a negative value cannot shorten the delays of single paths.
    impl_->delayAllMs = std::max(0, delayMs);
}

std::vector<ServedRequest> ContentServer::Requests() const {
    // Returns a copy, since handlers may grow the list at any moment.
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

long ContentServer::ConnectionsAccepted() const {
    // An atomic read without the mutex. A kept-alive connection counts once however many requests
    // it carries.
    return impl_->connections;
}

}  // namespace xpromo::host
