/*
 * Builds the board's content from small integer keys and puts it where a test needs it. The URL,
 * catalogue and image helpers derive everything from the key, so the same key always gives the
 * same row and picture. ServeContent places that content behind the fake HTTP server and WarmCache
 * writes it into the world's stored files, so a test can choose where the board finds it. The
 * remaining helpers load, show and tap the board and read back its state.
 */
#include "tests/support/board_fixtures.h"

#include <algorithm>

#include "xpromo/host/media/texture.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::support {

std::string VersionUrl() {
    return std::string(kBaseUrl) + "/moregames/ver.html";
}
std::string CatalogueUrl(int version) {
    return std::string(kBaseUrl) + "/moregames/adsinfo_" + std::to_string(version) + ".csv";
}
std::string ImageUrl(int key) {
    return std::string(kBaseUrl) + "/moregames/images/" + std::to_string(key) + ".png";
}
std::string LinkUrl(int key) {
    return std::string(kBaseUrl) + "/games/" + std::to_string(key) + ".html";
}

// The field order follows the header written by CatalogueText: name, key, image, link.
std::string CatalogueLine(int key) {
    return "Game " + std::to_string(key) + "," + std::to_string(key) + "," + ImageUrl(key) + "," +
           LinkUrl(key);
}

// The header always gets a line end, so zero entries still give one complete line.
std::string CatalogueText(int entries, const CatalogueOptions& options) {
    std::string text = "name,key,image,link";
    text += options.lineEnd;
    for (int k = 0; k < entries; ++k) {
        text += CatalogueLine(k);
        // Line ends between rows are always written; the option decides just about the one after
        // the last row.
        if (k + 1 < entries || options.finalLineBreak)
            text += options.lineEnd;
    }
    return text;
}

// The key is carried by the width, so key 0 is 3 by 2 pixels and key 4 is 7 by 2. The colours wrap
// at 256, for example red is 240 for key 6 and 24 for key 7.
std::vector<std::uint8_t> ImageBytes(int key) {
    host::Image image;
    image.width = key + 3;
    image.height = 2;
    image.rgba.resize(static_cast<std::size_t>(image.width * image.height * 4));
    for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
        image.rgba[p] = static_cast<std::uint8_t>(40 * key);
        image.rgba[p + 1] = static_cast<std::uint8_t>(255 - 20 * key);
        image.rgba[p + 2] = static_cast<std::uint8_t>(90 + 13 * key);
        image.rgba[p + 3] = 255;
    }
    return host::EncodePng(image);
}

// Reverses ImageBytes, or gives -1 for a size it can't have produced.
int KeyOfTexture(const platform::Texture& texture) {
    if (texture.Height() != 2 || texture.Width() < 3)
        return -1;
    return texture.Width() - 3;
}

void ServeImages(FakeHttp& http, int entries) {
    for (int k = 0; k < entries; ++k)
        http.Reply(ImageUrl(k), FakeReply::Bytes(ImageBytes(k)));
}

// The version served here must match the one in the catalogue's address.
void ServeContent(FakeHttp& http, int version, int entries) {
    http.Reply(VersionUrl(), FakeReply::Ok(std::to_string(version)));
    http.Reply(CatalogueUrl(version), FakeReply::Ok(CatalogueText(entries)));
    ServeImages(http, entries);
}

void WarmCache(TestWorld& world, int version, int entries, const std::vector<int>& missing) {
    world.SetStoredVersion(version);
    world.WriteCatalogue(CatalogueText(entries));
    for (int k = 0; k < entries; ++k) {
        // The catalogue still lists a missing key; just its image file is left out.
        if (std::find(missing.begin(), missing.end(), k) == missing.end()) {
            world.WriteImage(k, ImageBytes(k));
        }
    }
}

board::BoardAdsVesmora& LoadBoard(TestWorld& world) {
    world.Load(kBoardScene);
    return world.Find<board::BoardAdsVesmora>();
}

void ShowBoard(TestWorld& world) {
    world.Engine().Call(world.Find<board::Board>(), "Show");
}

void Tap(TestWorld& world, platform::GameObject& slot) {
    auto* binding = slot.GetComponent<platform::TapBinding>();
    // Checked outside Guarded, so the exception goes straight to the test.
    if (!binding)
        throw std::invalid_argument("'" + slot.Path() + "' has no tap binding");
    world.Engine().Guarded([binding] { binding->Tap(); });
}

bool IsGivenUp(const board::BoardAdsVesmora& board) {
    return !board.Object().ActiveSelf();
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
int ErrorsContaining(const TestWorld& world, std::string_view text) {
    int count = 0;
    for (const std::string& line : world.Lines(platform::LogLevel::Error)) {
        if (line.find(text) != std::string::npos)
            ++count;
    }
    return count;
}

}  // namespace xpromo::support
