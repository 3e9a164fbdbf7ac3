// `xpromo serve DIR`: a content folder on loopback, with a log of the requests it answered.
#include "app/content/serve.h"

#include <fmt/format.h>
#include <signal.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/common/terminal_text.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/host/net/content_server.h"

namespace xpromo::app {

namespace {

// Blocks SIGINT and SIGTERM in this thread (and the server threads it starts, which inherit
// the mask), so they are taken by sigtimedwait below and never interrupt a reply.
class BlockedSignals {
public:
    // If blocking fails the constructor throws, so the destructor doesn't run and never restores a
    // mask that was not saved.
    BlockedSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        if (pthread_sigmask(SIG_BLOCK, &set_, &previous_) != 0) {
            throw std::runtime_error("serve: cannot block SIGINT and SIGTERM");
        }
    }
    // A signal that is still pending, such as a second Ctrl-C, is delivered once the old mask
    // unblocks it.
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

    // True when one of the signals arrived within `ms` milliseconds.
    bool Wait(int ms) {
        // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
        // 500000000 ns.
        timespec timeout{ms / 1000, (ms % 1000) * 1'000'000L};
        // A timeout and an interrupted wait both return -1 and read as "no signal yet"; the caller
        // simply waits again.
        return sigtimedwait(&set_, nullptr, &timeout) > 0;
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
};

}  // namespace

void WarnWithoutVersion(const std::filesystem::path& folder, std::ostream& err) {
    const std::filesystem::path version =
        folder /
        std::filesystem::path(std::string(board::BoardAdsVesmora::kVersionPath)).relative_path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(version, ec)) {
        err << "warning: '" << folder.string()
            << "' has no moregames/ver.html; a board asking this server for its version gets "
               "404 and gives up"
            << std::endl;
    }
}

void AnswerReports(host::ContentServer& server, const std::filesystem::path& folder) {
    const std::string path(board::BoardAdsVesmora::kReportPath);
    std::error_code ec;
    // A real pixel in the folder is served as a file, so the fixed answer is set just when there
    // is none.
    if (std::filesystem::is_regular_file(folder / std::filesystem::path(path).relative_path(), ec))
        return;
    host::ContentFault noContent;
    noContent.status = 204;
    noContent.hasBody = true;
    server.SetFault(path, noContent);
}

int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
    // Must stay ahead of the server: its threads inherit the mask when they start, and being
    // declared first it is destroyed last, after the server is gone.
    BlockedSignals signals;
    WarnWithoutVersion(options.folder, err);
    std::unique_ptr<host::ContentServer> started;
    try {
        started = std::make_unique<host::ContentServer>(options.folder, options.port);
    } catch (const std::runtime_error&) {
        // A request for any free port has no other port to suggest, so the original error goes on.
        if (options.port == 0)
            throw;
        // A short-lived server finds a free port and gives it up at the end of this statement, so
        // another program may take it before the user retries.
        const int free = host::ContentServer(options.folder).Port();
        throw std::runtime_error(fmt::format(
            "cannot listen on 127.0.0.1:{}: the port is in use (or not allowed); pick another "
            "with --port, e.g. --port {} (free just now), or leave --port out for a free one",
            options.port, free));
    }
    host::ContentServer& server = *started;
    if (options.delayMs > 0)
        server.SetDelayAll(options.delayMs);
    AnswerReports(server, options.folder);
    if (!options.accessLog.empty())
        server.SetAccessLog(std::make_shared<host::AccessLogFile>(options.accessLog));
    // The address is the one line on `out`, flushed at once, so a script can read it; messages and
    // the log go to `err`.
    out << server.BaseUrl() << std::endl;
    err << fmt::format("serving {} on {} (Ctrl-C stops)", options.folder.string(), server.BaseUrl())
        << std::endl;

    // A request is logged once answered, with the status sent; on stop, those never answered
    // (held or dropped) with "-".
    std::vector<bool> printed;
    auto printNew = [&](bool stopping) {
        const auto requests = server.Requests();
        // Growing the vector keeps the earlier flags, so a request is printed once even though the
        // whole list is fetched each time.
        printed.resize(requests.size(), false);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const host::ServedRequest& r = requests[i];
            // Status 0 means not answered yet. If the second request is answered before the first,
            // it is printed first, and the first follows in a later pass.
            if (printed[i] || (r.status == 0 && !stopping))
                continue;
            printed[i] = true;
            err << fmt::format("{:7.3f} GET {} {}", r.time, TerminalText(r.path),
                               r.status == 0 ? std::string("-") : std::to_string(r.status))
                << std::endl;
        }
    };
    // Each wait doubles as the polling interval, so a log line appears about 100 ms after the
    // answer at the latest, while a signal ends the wait immediately.
    while (!signals.Wait(100))
        printNew(false);
    // Catches answers sent since the last pass and prints the unanswered requests with "-".
    printNew(true);
    err << "stopped" << std::endl;
    return 0;
}

}  // namespace xpromo::app
