#pragma once
// Where the command finds its samples (the board's scene, the sample content folder, the scenes
// play and test are given by their path in the source tree).
#include <filesystem>
#include <optional>
#include <string>

namespace xpromo::app {

// <prefix>/share/xpromo/samples next to an installed binary (<prefix>/bin/xpromo), found from
// the running binary's own location; else the source tree's samples/ of this build.
std::filesystem::path SamplesFolder();

struct FoundSample {
    std::filesystem::path path;
    bool inSamplesFolder = false;  // not found from the current folder, but below SamplesFolder()
};

// A file or folder the user named: as given when it exists from the current folder; else, for a
// relative path, the same path relative to the samples folder ("samples/scenes/ads.json" and
// "scenes/ads.json" both name SamplesFolder()/scenes/ads.json), so that the README's examples run
// from an install in any folder. nullopt when neither exists.
std::optional<FoundSample> FindSample(const std::filesystem::path& given);

}  // namespace xpromo::app
