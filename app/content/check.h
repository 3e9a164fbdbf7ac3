#pragma once
// `xpromo check`: a catalogue file, or what a content server publishes, against the rules the
// board relies on.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/content/catalogue_check.h"

namespace xpromo::app {

struct CheckOptions {
    std::filesystem::path file;  // a catalogue file; or
    std::string serverUrl;       // a content server: version, catalogue and every image
    double timeoutSeconds = 15;  // bounds the downloads of a server check
    std::vector<std::string> linkSchemes = DefaultLinkSchemes();  // what the board opens
    // The board's scene, for the slot sizes the images are checked against; empty: the sample
    // board's.
    std::filesystem::path sceneFile;
};

// Prints each problem on its own line as "WHERE:LINE: message" on `out`, or "ok: N entries".
// A server's images that a slot would crop by more than a quarter get "WHERE:LINE: warning:"
// lines, which are not problems. Returns 1 when there is any problem, 0 otherwise.
int RunCheck(const CheckOptions& options, std::ostream& out);

// The report's problems as "WHERE:LINE: message" lines (control characters escaped).
void PrintProblems(const std::string& where, const CatalogueReport& report, std::ostream& out);

}  // namespace xpromo::app
