#include "app/serve.h"

#include <fmt/format.h>
#include <signal.h>

#include <ctime>
#include <stdexcept>

#include "host/content_server.h"

namespace app {

namespace {

// Blocks SIGINT and SIGTERM in this thread (and the server threads it starts, which inherit
// the mask), so they are taken by sigtimedwait below and never interrupt a reply.
class BlockedSignals {
public:
    BlockedSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        if (pthread_sigmask(SIG_BLOCK, &set_, &previous_) != 0) {
            throw std::runtime_error("serve: cannot block SIGINT and SIGTERM");
        }
    }
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

    // True when one of the signals arrived within `ms` milliseconds.
    bool Wait(int ms) {
        timespec timeout{ms / 1000, (ms % 1000) * 1'000'000L};
        return sigtimedwait(&set_, nullptr, &timeout) > 0;
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
};

}  // namespace

int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
    BlockedSignals signals;
    host::ContentServer server(options.folder, options.port);
    if (options.delayMs > 0)
        server.SetDelayAll(options.delayMs);
    out << server.BaseUrl() << std::endl;
    err << fmt::format("serving {} on {} (Ctrl-C stops)", options.folder.string(), server.BaseUrl())
        << std::endl;

    std::size_t printed = 0;
    auto printNew = [&] {
        const auto requests = server.Requests();
        for (; printed < requests.size(); ++printed) {
            const host::ServedRequest& r = requests[printed];
            err << fmt::format("{:7.3f} GET {} {}", r.time, r.path, r.status) << std::endl;
        }
    };
    while (!signals.Wait(100))
        printNew();
    printNew();
    err << "stopped" << std::endl;
    return 0;
}

}  // namespace app
