#pragma once
// `xpromo serve DIR`: a content folder on loopback, for trying a catalogue locally.
#include <filesystem>
#include <ostream>

namespace xpromo::app {

struct ServeOptions {
    std::filesystem::path folder;
    int port = 0;  // 0: a free port
    int delayMs = 0;
};

// Prints the base URL on `out`, then logs each request on `err` until SIGINT or SIGTERM
// arrives. Returns 0 after a signal. Throws when the server cannot start.
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err);

// Warns on `err` when `folder` has no moregames/ver.html: every board would get a 404 for the
// version and give up.
void WarnWithoutVersion(const std::filesystem::path& folder, std::ostream& err);

}  // namespace xpromo::app
