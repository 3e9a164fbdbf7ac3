// Any bytes as the board's cached catalogue. The board reads its catalogue only inside a pass, so
// each input drives a whole board on the virtual clock: offline, with a stored version, so the
// fourth version attempt reads the input at 3 s, and with every image it could want cached.
// Nothing may crash or read past a table, and the board must agree with the catalogue checker:
// a catalogue the checker passes is laid out, and one the board fails on is flagged by it.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/content/catalogue_check.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/register.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"
#include "xpromo/platform/registry.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

constexpr int kCachedImages = 64;

struct Setup {
    fs::path data;
    std::string scene;
};

const Setup& Once() {
    static const Setup setup = [] {
        Setup s;
        s.data = fs::temp_directory_path() / ("xpromo-catalogue-fuzz-" + std::to_string(getpid()));
        fs::create_directories(s.data / "WebViewData");
        host::Image pixel;
        pixel.width = pixel.height = 1;
        pixel.rgba = {40, 80, 120, 255};
        const std::vector<std::uint8_t> png = host::EncodePng(pixel);
        for (int key = 0; key < kCachedImages; ++key) {
            host::WriteFileAtomic(s.data / "WebViewData" / (std::to_string(key) + ".jpg"), png);
        }
        std::ifstream in(fs::path(XPROMO_SOURCE_DIR) / "samples" / "scenes" / "board.json");
        std::ostringstream text;
        text << in.rdbuf();
        s.scene = text.str();
        board::Register(platform::Registry::Global());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Once().data, ec);
        });
        return s;
    }();
    return setup;
}

platform::Component* FindByClass(platform::GameObject& object, std::string_view name) {
    for (auto& c : object.Components()) {
        if (c->Class().name == name)
            return c.get();
    }
    for (auto& child : object.Children()) {
        if (auto* found = FindByClass(*child, name))
            return found;
    }
    return nullptr;
}

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// XPROMO_FUZZ_VERBOSE=1 shows the board's log and the checker's report, for triage.
void Explain(const host::Engine& engine, const app::CatalogueReport& report) {
    if (!std::getenv("XPROMO_FUZZ_VERBOSE"))
        return;
    for (const host::LogRecord& r : engine.Captured().Records()) {
        std::fprintf(stderr, "%7.3f %s %s\n", r.time, platform::LevelName(r.level), r.text.c_str());
    }
    for (const app::CatalogueProblem& p : report.problems) {
        std::fprintf(stderr, "check: line %d: %s\n", p.line, p.message.c_str());
    }
    std::fprintf(stderr, "check: %zu entries\n", report.entries.size());
}

}  // namespace
}  // namespace xpromo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xpromo;
    const Setup& setup = Once();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        // A plain write: the atomic one syncs to disk, far too slow for every input.
        std::ofstream out(setup.data / "WebViewData" / "webViewLinkData.csv", std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    host::EngineOptions options;
    options.dataFolder = setup.data;
    options.frameSeconds = 1.0;
    host::Engine engine(options);
    engine.Settings().SetInt("webView_Version", 1);
    engine.SetReachability(platform::NetworkReachability::NotReachable);
    engine.LoadScene(engine.AddSceneJson(setup.scene, "board.json"));

    platform::Component* trigger = nullptr;
    board::BoardAdsVesmora* board = nullptr;
    for (platform::GameObject* root : engine.RootObjects()) {
        if (!trigger)
            trigger = FindByClass(*root, "Board");
        if (!board)
            board = dynamic_cast<board::BoardAdsVesmora*>(FindByClass(*root, "BoardAdsVesmora"));
    }
    Require(trigger && board);
    engine.Call(*trigger, "Show");
    // Past the watchdog's limit: every path has ended by then.
    engine.RunFor(12);

    const bool failed = !engine.Captured().Lines(platform::LogLevel::Error).empty();
    const app::CatalogueReport report = app::CheckCatalogue(text);
    Explain(engine, report);
    if (board->IsDown()) {
        Require(board->SelectedGameUiIndex().size() == 9);
        Require(board->LoadTexture2DList().size() == 9);
    }
    if (report.Ok() && report.entries.size() <= kCachedImages) {
        Require(board->IsDown() && !failed);
    }
    if (failed)
        Require(!report.Ok());
    return 0;
}
