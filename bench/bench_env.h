#pragma once
// What the benchmarks share: where the content and scratch folders are, the servers, and the
// helpers that turn a pass result into the figure we report.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board/board_pass.h"
#include "xpromo/host/net/content_server.h"

namespace xpromo::bench {

struct BenchEnv {
    // Content folders made by scripts/make-sample-content, by catalogue size.
    std::map<int, std::filesystem::path> content;
    // Scratch space for data folders; emptied as the passes need.
    std::filesystem::path work;
    // JPEG and PNG files whose decoding is measured.
    std::filesystem::path images;
    int repetitions = 7;
    int replyDelayMs = 5;
    // Fresh passes of the catalogue sizes in `content`, one server each, with the reply delay.
    std::map<int, std::unique_ptr<host::ContentServer>> freshServers;
    // The warm pass runs against a server that adds no delay: its one request would hide the
    // cache read otherwise.
    std::unique_ptr<host::ContentServer> warmServer;
    int warmEntries = 0;
};

BenchEnv& Env();

struct TimedPass {
    app::BoardPassResult result;
    // Wall-clock seconds from ShowAds (its "CheckVersion" line) to the layout's last line.
    double showAdsToShown = 0;
};

// One pass of the command's pass function; throws std::runtime_error unless it is Shown.
// `seed` fixes the selection's shuffle; absent, the pass chooses one.
TimedPass RunShownPass(const std::string& serverUrl, const std::filesystem::path& dataFolder,
                       bool fresh, std::optional<std::uint64_t> seed = std::nullopt);

// The warm pass's data folder; WarmSelection fills its cache with one pass the first time and
// returns that pass's selection, WarmImages the cached files of the selected images. Every warm
// pass shuffles with the same seed, so it selects those nine (a PNG decodes several times
// slower than a JPEG: another nine would measure another mix).
std::filesystem::path WarmFolder();
const std::vector<int>& WarmSelection();
std::vector<std::filesystem::path> WarmImages();

void RegisterPassBenchmarks();
void RegisterDecodeBenchmarks();
void RegisterPreviewBenchmarks();
void RegisterPlayBenchmarks();
// The stems of the sample scenes that play_frame/<stem> measures.
std::vector<std::string> PlaySceneNames();
void RegisterStatsBenchmarks();

}  // namespace xpromo::bench
