#pragma once
// Runs `xpromo play` in-process on scenes written into a temporary folder, for the tests of
// every component that play drives.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/play/play.h"
#include "tests/support/test_world.h"

namespace xpromo::support {

class PlayRun {
public:
    // Scene files as JSON texts, scene 0 first.
    explicit PlayRun(std::vector<std::string> scenes);
    // Scene files from the source tree, e.g. "samples/scenes/ads.json".
    static PlayRun FromSamples(const std::vector<std::string>& relativePaths);

    app::PlayOptions& Options() { return options_; }
    const std::filesystem::path& Folder() const { return folder_->Path(); }

    // Runs the script; the result's report is the --json object.
    app::PlayResult Run(const std::string& script);

private:
    PlayRun() = default;
    std::unique_ptr<TempFolder> folder_ = std::make_unique<TempFolder>();
    app::PlayOptions options_;
};

// The report's texts of log records, in order.
std::vector<std::string> LogTexts(const app::PlayReport& report);
// The report's journal records of one SDK as "call args", e.g. "rewarded.load [\"unit\"]".
std::vector<std::string> JournalLines(const app::PlayReport& report, const std::string& sdk);
// The last recorded value of a watched field; null when it was never recorded.
app::PlayReport LastValue(const app::PlayReport& report, const std::string& name);

}  // namespace xpromo::support
