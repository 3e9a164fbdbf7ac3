// Pictures of UI panels: textures covering their slots, placeholders, labels, clipping.
#include "xpromo/host/media/panel_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "xpromo/platform/ui/ui.h"

namespace xpromo {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kRed = {220, 30, 30, 255};
constexpr Rgba kBlue = {30, 30, 220, 255};
constexpr Rgba kBackground = {0x30, 0x30, 0x30, 0xff};
constexpr Rgba kPlaceholder = {0xc8, 0xc8, 0xc8, 0xff};

std::shared_ptr<host::RgbaTexture> TextureOf(int width, int height, const std::vector<Rgba>& px) {
    host::Image image{width, height, {}};
    for (const Rgba& p : px)
        image.rgba.insert(image.rgba.end(), p.begin(), p.end());
    auto texture = std::make_shared<host::RgbaTexture>(2, 2);
    EXPECT_TRUE(texture->LoadImage(host::EncodePng(image)));
    return texture;
}

Rgba At(const host::Image& image, int x, int y) {
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

platform::ImageSlot& AddSlot(platform::GameObject& parent, const char* name, platform::Rect rect) {
    auto& object = parent.CreateChild(name);
    object.rect = rect;
    return object.AddComponent<platform::ImageSlot>();
}

// A panel placed away from the origin: slot rects share its coordinates.
struct PanelFixture : ::testing::Test {
    platform::GameObject panel{"Portrait", nullptr};
    void SetUp() override { panel.rect = {100, 200, 120, 90}; }
};

TEST_F(PanelFixture, DrawsATextureScaledToItsSlotRelativeToThePanel) {
    auto& slot = AddSlot(panel, "Button03", {110, 210, 60, 30});
    slot.texture = TextureOf(2, 1, {kRed, kBlue});

    const host::Image image = host::RenderPanel(panel);
    ASSERT_EQ(image.width, 120);
    ASSERT_EQ(image.height, 90);
    EXPECT_EQ(At(image, 2, 2), kBackground);    // outside every slot
    EXPECT_EQ(At(image, 70, 20), kBackground);  // just right of the slot
    EXPECT_EQ(At(image, 11, 11), kRed);         // left half of the texture
    EXPECT_EQ(At(image, 68, 11), kBlue);        // right half, scaled up to 30 pixels wide
    const Rgba middle = At(image, 40, 11);      // filtered across the seam
    EXPECT_GT(middle[0], kBlue[0]);
    EXPECT_GT(middle[2], kRed[2]);
}

// A wide image in a square slot covers it at its own aspect ratio: the middle third shows, the
// sides are cropped, nothing is squeezed.
TEST_F(PanelFixture, CoversTheSlotWithoutDistortingAndCentres) {
    auto& slot = AddSlot(panel, "Button03", {100, 200, 60, 60});
    slot.texture = TextureOf(6, 2,
                             {kBlue, kBlue, kRed, kRed, kBlue, kBlue,  //
                              kBlue, kBlue, kRed, kRed, kBlue, kBlue});

    const host::Image image = host::RenderPanel(panel);
    for (int x : {18, 30, 42})
        EXPECT_EQ(At(image, x, 5), kRed) << x;  // a squeezed image would show blue at 18
    EXPECT_EQ(At(image, 61, 5), kBackground);   // the crop stays inside the slot
}

TEST_F(PanelFixture, DrawsAPlaceholderForASlotWithoutTextureEvenWhenInactive) {
    auto& hidden = panel.CreateChild("Grid");
    hidden.SetActive(false);
    AddSlot(hidden, "Button05", {100, 200, 80, 80});

    const host::Image image = host::RenderPanel(panel);
    EXPECT_EQ(At(image, 60, 10), kPlaceholder);  // off both diagonals, above the label
    const Rgba cross = At(image, 40, 40);        // on the diagonal
    EXPECT_LT(cross[0], kPlaceholder[0]);
    EXPECT_EQ(At(image, 100, 10), kBackground);
}

// Light pixels in the bottom third of a 120 x 90 picture: the label's glyphs.
int LightPixelsAtTheBottom(const host::Image& image) {
    int light = 0;
    for (int y = 60; y < 90; ++y) {
        for (int x = 0; x < 120; ++x)
            light += At(image, x, y)[0] >= 0xa0;
    }
    return light;
}

TEST_F(PanelFixture, WritesTheGameAndTheSlotNameInLightTextAtTheBottom) {
    auto& slot = AddSlot(panel, "Button03", {100, 200, 120, 90});
    slot.texture = TextureOf(1, 1, {kBlue});

    const host::Image named = host::RenderPanel(panel);
    const int slotNameOnly = LightPixelsAtTheBottom(named);
    EXPECT_GT(slotNameOnly, 30);  // the glyphs of "Button03"
    for (int x = 0; x < 120; ++x)
        EXPECT_EQ(At(named, x, 10), kBlue) << x;

    const host::Image titled = host::RenderPanel(panel, {{"Button03", "Space Race"}});
    EXPECT_GT(LightPixelsAtTheBottom(titled), slotNameOnly + 30);  // the game's name beside it
    EXPECT_EQ(At(titled, 60, 10), kBlue);
}

// The rows of the label's dark band at the bottom of a white slot, and its lit text columns.
struct Band {
    int rows = 0;
    int firstLit = -1, lastLit = -1;
};

Band LabelBand(const std::string& title) {
    platform::GameObject panel{"Portrait", nullptr};
    panel.rect = {0, 0, 490, 270};
    AddSlot(panel, "Button01", {0, 0, 490, 270}).texture = TextureOf(1, 1, {{255, 255, 255, 255}});
    const host::Image image = host::RenderPanel(panel, {{"Button01", title}});
    Band band;
    for (int y = image.height - 1; y >= 0 && At(image, 2, y)[0] < 128; --y)
        ++band.rows;
    for (int x = 0; x < image.width; ++x) {
        for (int y = image.height - band.rows; y < image.height; ++y) {
            if (At(image, x, y)[0] > 160) {
                band.firstLit = band.firstLit < 0 ? x : band.firstLit;
                band.lastLit = x;
            }
        }
    }
    return band;
}

// A name too long for its slot keeps a legible size and is cut, filling the width.
TEST(RenderPanel, ALongNameIsCutNotShrunkAway) {
    const Band shortName = LabelBand("Puzzle");
    const Band longName = LabelBand(std::string(64, 'W'));
    ASSERT_GT(shortName.rows, 0);
    EXPECT_GE(longName.rows, shortName.rows * 3 / 4);  // at most a quarter smaller
    EXPECT_LT(longName.firstLit, 12);
    EXPECT_GT(longName.lastLit, 490 - 12);
}

TEST(RenderPanel, RefusesAPanelWithoutArea) {
    platform::GameObject panel{"Empty", nullptr};
    panel.rect = {0, 0, 0, 50};
    EXPECT_THROW(host::RenderPanel(panel), std::invalid_argument);
    panel.rect = {0, 0, 100000, 100000};
    EXPECT_THROW(host::RenderPanel(panel), std::invalid_argument);
}

TEST(RenderPanel, SlotsPartlyOffThePanelAreClipped) {
    platform::GameObject panel{"Panel", nullptr};
    panel.rect = {0, 0, 40, 40};
    AddSlot(panel, "Left", {-30, 5, 50, 20}).texture = TextureOf(1, 1, {kRed});
    AddSlot(panel, "Far", {1e30f, -1e30f, 1e30f, 10});
    AddSlot(panel, "Nan", {std::nanf(""), 30, 10, 10});
    const host::Image image = host::RenderPanel(panel);
    EXPECT_EQ(At(image, 5, 6), kRed);
    EXPECT_EQ(At(image, 30, 6), kBackground);
}

// A panel whose bands differ: slots and labels that cross band edges, overlapping slots, a
// placeholder, a shrunk texture and a slot partly off the panel.
struct BandedPanel {
    platform::GameObject panel{"Portrait", nullptr};
    host::SlotTitles titles = {{"Wide", "Space Race"}, {"Over", "Deep Sea"}};

    explicit BandedPanel(float left) {
        panel.rect = {left, 60, 230, 300};
        AddSlot(panel, "Wide", {left, 100, 230, 90}).texture =
            TextureOf(2, 2, {kRed, kBlue, kBlue, kRed});
        AddSlot(panel, "Over", {left + 100, 150, 100, 100}).texture = TextureOf(1, 1, {kBlue});
        AddSlot(panel, "Empty", {left + 10, 250, 80, 100});
        AddSlot(panel, "Off", {left + 150, 330, 100, 80}).texture = TextureOf(1, 1, {kRed});
        // Shrunk across a band's edge: each output row reads several source rows.
        std::vector<Rgba> stripes;
        for (int i = 0; i < 97 * 89; ++i)
            stripes.push_back((i / 97 + i % 3) % 2 ? kRed : kBlue);
        AddSlot(panel, "Shrunk", {left + 10, 160, 41, 37}).texture = TextureOf(97, 89, stripes);
    }
};

void ExpectPng(const std::vector<std::uint8_t>& png, const host::Image& drawn) {
    const auto decoded = host::DecodeImage(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, drawn.width);
    EXPECT_EQ(decoded->height, drawn.height);
    EXPECT_TRUE(decoded->rgba == drawn.rgba);
}

// The preview's PNG is drawn in bands on drawing threads while earlier rows are encoded: it must
// hold exactly the picture RenderPanel draws in one go.
TEST(RenderPanelPng, HoldsThePictureRenderPanelDraws) {
    const BandedPanel p(50);
    ExpectPng(host::RenderPanelPng(p.panel, p.titles), host::RenderPanel(p.panel, p.titles));

    platform::GameObject flat{"Flat", nullptr};
    flat.rect = {0, 0, 0, 10};
    EXPECT_THROW(host::RenderPanelPng(flat), std::invalid_argument);
}

// The board writes its two previews at once: their bands and labels interleave on the threads
// and the one font, and each file still holds its own picture.
TEST(RenderPanelPng, TwoAtOnceHoldTheirOwnPictures) {
    const BandedPanel left(50);
    BandedPanel right(-20);
    right.panel.Children()[0]->rect.height = 120;  // a different picture from the same parts
    const host::Image leftDrawn = host::RenderPanel(left.panel, left.titles);
    const host::Image rightDrawn = host::RenderPanel(right.panel, right.titles);
    ASSERT_FALSE(leftDrawn.rgba == rightDrawn.rgba);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint8_t> leftPng;
        std::thread other([&] { leftPng = host::RenderPanelPng(left.panel, left.titles); });
        const std::vector<std::uint8_t> rightPng = host::RenderPanelPng(right.panel, right.titles);
        other.join();
        ExpectPng(leftPng, leftDrawn);
        ExpectPng(rightPng, rightDrawn);
    }
}

}  // namespace
}  // namespace xpromo
