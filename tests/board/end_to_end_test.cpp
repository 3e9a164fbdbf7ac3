// One whole pass with the real HTTP client against the real content server on loopback,
// serving the sample content, on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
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
    bool givenUp = false;
    std::vector<std::string> lines;  // every log line, in order
    std::vector<std::string> errors;
    std::vector<int> textureWidths;  // of the portrait panel's slots
};

// One launch of the app on `dataFolder`, with the board pointed at `server`; the engine runs on
// for `afterTheEnd` seconds once the board is shown or has given up.
PassResult RunPass(const fs::path& dataFolder, const host::ContentServer& server,
                   double afterTheEnd = 0) {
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
    if (afterTheEnd > 0)
        engine.RunFor(afterTheEnd);

    PassResult result;
    result.shown = board.IsDown();
    result.givenUp = board.IsGivenUp();
    result.lines = engine.Captured().Lines();
    result.errors = engine.Captured().Lines(platform::LogLevel::Error);
    for (const platform::ImageSlot* slot : board.VerticalRawImage()) {
        result.textureWidths.push_back(slot->texture ? slot->texture->Width() : 0);
    }
    return result;
}

// The images of the cache folder, by file name.
std::set<std::string> CachedImages(const fs::path& dataFolder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dataFolder / "WebViewData")) {
        const std::string name = entry.path().filename().string();
        if (name != "webViewLinkData.csv")
            names.insert(name);
    }
    return names;
}

// A sample PNG whose inflated image data fails its checksum: refused only once all of it has been
// inflated, so its check is still decoding when a quick next reply arrives.
std::string RefusedAtTheEnd(const std::string& sample) {
    const auto bytes =
        host::ReadFileBytes(fs::path(XPROMO_SOURCE_DIR) / "samples/content" / sample);
    std::string png(bytes.begin(), bytes.end());
    // From the end: the end chunk (12 bytes), the data chunk's CRC (4), then the checksum of
    // the compressed stream (4), which the decoder checks last.
    png.at(png.size() - 17) ^= 0x5a;
    return png;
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

// Image checks run beside the next request, yet each download's outcome comes after the checks
// of the images before it: the warning for an image that does not decode precedes the error of
// the request after it, which gives up the pass with nothing requested or saved after it.
TEST(BoardEndToEnd, UndecodableImageIsReportedBeforeTheFailedRequestAfterIt) {
    host::ContentServer server(fs::path(XPROMO_SOURCE_DIR) / "samples/content");
    server.SetFault("/moregames/images/3.png",
                    host::ContentFault::Body(RefusedAtTheEnd("moregames/images/3.png")));
    server.SetFault("/moregames/images/4.jpg", host::ContentFault::Status(404));
    support::TempFolder data;

    const PassResult pass = RunPass(data.Path(), server, 1.5);
    EXPECT_TRUE(pass.givenUp);
    EXPECT_FALSE(pass.shown);
    EXPECT_TRUE(pass.errors.empty());
    EXPECT_EQ(PathsSince(server, 0),
              (std::vector<std::string>{"/moregames/ver.html", "/moregames/adsinfo_1.csv",
                                        "/moregames/images/0.jpg", "/moregames/images/1.png",
                                        "/moregames/images/2.jpg", "/moregames/images/3.png",
                                        "/moregames/images/4.jpg"}));
    const std::string warning = "Image from " + server.BaseUrl() +
                                "/moregames/images/3.png does not decode as JPEG or PNG; it is "
                                "not cached";
    EXPECT_TRUE(support::HasLinesInOrder(pass.lines, {warning, "HTTP/1.1 404 Not Found"}));
    EXPECT_EQ(std::count(pass.lines.begin(), pass.lines.end(), warning), 1);
    EXPECT_EQ(CachedImages(data.Path()), (std::set<std::string>{"0.jpg", "1.jpg", "2.jpg"}));
    EXPECT_EQ(std::count(pass.lines.begin(), pass.lines.end(), "SetButtonImg"), 0);
}

// Every image answered before the failed request is checked and cached, the last of them still
// decoding when the failure arrives; after the give-up nothing more is saved.
TEST(BoardEndToEnd, ImagesAnsweredBeforeAFailedRequestAreCachedAndNothingAfterIt) {
    host::ContentServer server(fs::path(XPROMO_SOURCE_DIR) / "samples/content");
    server.SetFault("/moregames/images/6.jpg", host::ContentFault::Status(404));
    support::TempFolder data;

    const PassResult pass = RunPass(data.Path(), server, 1.5);
    EXPECT_TRUE(pass.givenUp);
    EXPECT_TRUE(pass.errors.empty());
    const auto paths = PathsSince(server, 0);
    ASSERT_EQ(paths.size(), 2u + 7u);
    EXPECT_EQ(paths.back(), "/moregames/images/6.jpg");
    EXPECT_EQ(CachedImages(data.Path()),
              (std::set<std::string>{"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}));
    EXPECT_EQ(std::count(pass.lines.begin(), pass.lines.end(), "HTTP/1.1 404 Not Found"), 1);
    EXPECT_TRUE(support::HasLinesInOrder(pass.lines,
                                         {"webViewDownMaxCount = 12", "HTTP/1.1 404 Not Found"}));
}

}  // namespace
}  // namespace xpromo
