#pragma once
// `xpromo publish SRC DEST --base URL`: a content folder made ready for any static host.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/catalogue_check.h"

namespace xpromo::app {

struct PublishOptions {
    std::filesystem::path source;  // a content folder: moregames/ver.html, its catalogue, images
    std::filesystem::path dest;    // what the static host serves; created when missing
    std::string base;              // the base address the host serves DEST under
    std::vector<std::string> linkSchemes = DefaultLinkSchemes();
};

// Copies SRC to DEST with "{{base}}" in the catalogues filled in, after checking the current
// catalogue as the board will see it and every image of it below the base; hidden files and
// folders (.git/, .env) are left out, and `ver.html` is written last. DEST is locked for the
// run, so two publishes into it queue. Writes nothing and returns 1 when there is a problem
// (printed as FILE:LINE: message) or when DEST already holds, with other content, a catalogue,
// an image a catalogue names or a file below moregames/images/. Returns 0 after publishing.
// Throws on an unusable folder or base address.
// Also writes moregames/r.gif, the pixel the board's opt-in reports ask for, when SRC has none.
int RunPublish(const PublishOptions& options, std::ostream& out);

// The 43 bytes of a transparent 1x1 GIF.
std::string_view ReportPixel();

}  // namespace xpromo::app
