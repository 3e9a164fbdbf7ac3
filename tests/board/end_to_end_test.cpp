// One whole pass with the real HTTP client against the real content server on loopback,
// serving the sample content, on the real clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_world.h"
#include "xpromo/board/board.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/register.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/net/content_server.h"
#include "xpromo/host/net/http_client.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using board::BoardAdsVesmora;

struct PassResult {
    bool shown = false;
    std::vector<std::string> errors;
    std::vector<int> textureWidths;  // of the portrait panel's slots
};

// One launch of the app on `dataFolder`, with the board pointed at `server`.
PassResult RunPass(const fs::path& dataFolder, const host::ContentServer& server) {
    board::Register(platform::Registry::Global());
    host::EngineOptions options;
    options.clock = host::ClockKind::Real;
    options.dataFolder = dataFolder;
    options.persistentSettings = true;
    host::Engine engine(options);
    auto client = std::make_unique<host::CurlHttpClient>();
    host::CurlHttpClient* pump = client.get();
    engine.SetHttp(std::move(client), pump);

    // The scene as shipped, with the server's address in the board's field.
    std::string scene =
        host::ReadFileText(fs::path(XPROMO_SOURCE_DIR) / "samples/scenes/board.json");
    const std::string defaultBase = "\"http://127.0.0.1\"";
    const auto at = scene.find(defaultBase);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos)
        return {};
    // Appended, not summed: GCC 12 at -O3 warns falsely (-Wrestrict) on "..." + string.
    std::string base = "\"";
    base += server.BaseUrl();
    base += '"';
    scene.replace(at, defaultBase.size(), base);
    engine.LoadScene(engine.AddSceneJson(scene, "board"));

    auto& board = *engine.FindObject("Board")->GetComponent<BoardAdsVesmora>();
    engine.Call(*engine.FindObject("Trigger")->GetComponent<board::Board>(), "Show");
    // Bounded: the watchdog ends any pass after ten seconds.
    engine.RunUntil([&] { return board.IsDown() || !board.Object().ActiveSelf(); }, 12.0);

    PassResult result;
    result.shown = board.IsDown();
    result.errors = engine.Captured().Lines(platform::LogLevel::Error);
    for (const platform::ImageSlot* slot : board.VerticalRawImage()) {
        result.textureWidths.push_back(slot->texture ? slot->texture->Width() : 0);
    }
    return result;
}

std::vector<std::string> PathsSince(const host::ContentServer& server, std::size_t from) {
    std::vector<std::string> out;
    const auto requests = server.Requests();
    for (std::size_t i = from; i < requests.size(); ++i)
        out.push_back(requests[i].path);
    return out;
}

TEST(BoardEndToEnd, ShownFromAnEmptyCacheThenFromTheWarmCacheWithOneRequest) {
    host::ContentServer server(fs::path(XPROMO_SOURCE_DIR) / "samples/content");
    support::TempFolder data;

    const PassResult first = RunPass(data.Path(), server);
    EXPECT_TRUE(first.shown);
    EXPECT_TRUE(first.errors.empty());
    const auto paths = PathsSince(server, 0);
    ASSERT_EQ(paths.size(), 2u + 12u);
    EXPECT_EQ(paths[0], "/moregames/ver.html");
    EXPECT_EQ(paths[1], "/moregames/adsinfo_1.csv");
    for (int k = 0; k < 12; ++k) {
        EXPECT_TRUE(fs::exists(data.Path() / "WebViewData" / (std::to_string(k) + ".jpg")));
    }
    ASSERT_EQ(first.textureWidths.size(), 9u);
    for (int width : first.textureWidths)
        EXPECT_GT(width, 2);  // decoded sample images

    const std::size_t before = server.Requests().size();
    const PassResult second = RunPass(data.Path(), server);
    EXPECT_TRUE(second.shown);
    EXPECT_TRUE(second.errors.empty());
    EXPECT_EQ(PathsSince(server, before), std::vector<std::string>{"/moregames/ver.html"});
    EXPECT_EQ(second.textureWidths.size(), 9u);
}

}  // namespace
}  // namespace xpromo
