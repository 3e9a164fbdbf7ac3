#pragma once
// Catalogues, images and content-server scripts for the board's tests.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_http.h"
#include "tests/support/test_world.h"
#include "xpromo/board/board.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/platform/services.h"

namespace xpromo::support {

// The board's default content server and the URLs below it.
inline constexpr const char* kBaseUrl = "http://127.0.0.1";
std::string VersionUrl();
std::string CatalogueUrl(int version);
std::string ImageUrl(int key);
std::string LinkUrl(int key);

struct CatalogueOptions {
    std::string lineEnd = "\r\n";
    bool finalLineBreak = true;
};

// "name,key,image,link" and one line per key 0 to entries-1, each ending in lineEnd (the last
// one only with finalLineBreak).
std::string CatalogueText(int entries, const CatalogueOptions& options = {});
// The data line of `key`, without its line end.
std::string CatalogueLine(int key);

// A small PNG that is told apart from the others by its width: key + 3 pixels wide, 2 high
// (never the 2 x 2 of a fresh texture).
std::vector<std::uint8_t> ImageBytes(int key);
// The key whose image a texture holds (from its width); -1 for the 2 x 2 placeholder size.
int KeyOfTexture(const platform::Texture& texture);

// Scripts a content server that announces `version` and serves its catalogue of `entries`
// and every image.
void ServeContent(FakeHttp& http, int version, int entries);
void ServeImages(FakeHttp& http, int entries);

// A cache as an earlier pass leaves it: the stored version, the catalogue and every image but
// the `missing` ones.
void WarmCache(TestWorld& world, int version, int entries, const std::vector<int>& missing = {});

inline constexpr const char* kBoardScene = "samples/scenes/board.json";

// Loads the board scene and returns its board.
board::BoardAdsVesmora& LoadBoard(TestWorld& world);
// Calls the trigger's Board.Show as a graph would (an escaping error becomes an error line).
void ShowBoard(TestWorld& world);
// Taps a slot object through its tap binding, as the UI would.
void Tap(TestWorld& world, platform::GameObject& slot);

// How the board's pass stands.
bool IsGivenUp(const board::BoardAdsVesmora& board);
// Error lines of the log that contain `text`.
int ErrorsContaining(const TestWorld& world, std::string_view text);

}  // namespace xpromo::support
