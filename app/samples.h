#pragma once
// Where the command finds its samples (the board's scene, the sample content folder).
#include <filesystem>

namespace xpromo::app {

// <prefix>/share/xpromo/samples next to an installed binary (<prefix>/bin/xpromo), found from
// the running binary's own location; else the source tree's samples/ of this build.
std::filesystem::path SamplesFolder();

}  // namespace xpromo::app
