#pragma once
// `xpromo serve DIR`: a content folder on loopback, for trying a catalogue locally.
#include <filesystem>
#include <ostream>

namespace xpromo::host {
class ContentServer;
}

namespace xpromo::app {

struct ServeOptions {
    std::filesystem::path folder;
    int port = 0;  // 0: a free port
    int delayMs = 0;
    // Non-empty: each answered request is appended to this file in the combined log format.
    std::filesystem::path accessLog;
};

// Prints the base URL on `out`, then logs each request on `err` until SIGINT or SIGTERM
// arrives. Returns 0 after a signal. Throws when the server cannot start.
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err);

// Warns on `err` when `folder` has no moregames/ver.html: every board would get a 404 for the
// version and give up.
void WarnWithoutVersion(const std::filesystem::path& folder, std::ostream& err);

// A folder without moregames/r.gif (a source folder) still takes the board's reports: the
// server answers them with 204, as a published folder's pixel would be answered with 200.
void AnswerReports(host::ContentServer& server, const std::filesystem::path& folder);

}  // namespace xpromo::app
