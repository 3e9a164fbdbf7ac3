// Text in the previews: every script the catalogues use gets real glyphs, Arabic runs right to
// left, and a name too long for its room is cut with an ellipsis.
#include "xpromo/host/media/text_render.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace xpromo::host {
namespace {

constexpr int kPixels = 24;
constexpr std::array<std::uint8_t, 4> kWhite = {0xff, 0xff, 0xff, 0xff};

Font& PreviewFont() {
    Font* font = Font::Preview();
    if (!font)
        throw std::runtime_error(kNoFontAdvice);
    return *font;
}

// One character drawn alone on black, as pixels.
std::vector<std::uint8_t> Drawn(std::string_view text) {
    Image image;
    image.width = 64;
    image.height = 40;
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    PreviewFont().Draw(image, 4, 30, text, kPixels, kWhite, {0, 0, image.width, image.height});
    return {image.rgba.begin(), image.rgba.end()};
}

TEST(TextRender, EveryScriptOfTheCataloguesHasItsGlyphs) {
    Font& font = PreviewFont();
    // A private-use character no font has: what the missing-glyph box looks like.
    const auto box = Drawn("\xF3\xBF\xBF\xBD");
    const char* names[] = {"Puzzle Kingdom",
                           "Царство головоломок",
                           "퍼즐 킹덤",
                           "ドラゴン クエスト",
                           "三国志",
                           "مملكة الألغاز",
                           "\xF0\x9F\x8E\xAE \xF0\x9F\x8F\x86"};  // emoji: video game, trophy
    for (const char* name : names) {
        const auto glyphs = font.Layout(name, kPixels);
        ASSERT_FALSE(glyphs.empty()) << name;
        for (const auto& g : glyphs)
            EXPECT_NE(g.index, 0u) << name << ": the character at byte " << g.cluster;
        // Drawn one by one, no visible character looks like the box.
        std::string_view rest = name;
        while (!rest.empty()) {
            std::size_t n = 1;
            while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80)
                ++n;
            if (rest[0] != ' ') {
                EXPECT_NE(Drawn(rest.substr(0, n)), box) << name << ": " << rest.substr(0, n);
            }
            rest.remove_prefix(n);
        }
    }
    EXPECT_GT(font.TextWidth("퍼즐 킹덤", kPixels), 0);
}

// Each letter comes from the first font that has it: Latin after an emoji or Hangul goes back to
// the main font, while the spaces stay with their neighbours.
TEST(TextRender, LettersAfterAFallbackReturnToTheMainFont) {
    const auto glyphs = PreviewFont().Layout("Party \xF0\x9F\x8E\x89 Time", kPixels);
    ASSERT_EQ(glyphs.size(), 12u);
    EXPECT_NE(glyphs[6].font, glyphs[0].font);  // the emoji
    EXPECT_EQ(glyphs[8].font, glyphs[0].font);  // "T"
    const auto mixed = PreviewFont().Layout("퍼즐 King", kPixels);
    ASSERT_EQ(mixed.size(), 7u);
    EXPECT_EQ(mixed[2].font, mixed[0].font);  // the space
    EXPECT_NE(mixed[3].font, mixed[0].font);  // "K"
}

TEST(TextRender, ACharacterNoFontHasIsAVisibleBox) {
    const auto glyphs = PreviewFont().Layout(
        "a\xF3\xBF\xBF\xBD"
        "b",
        kPixels);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[1].index, 0u);
    const auto box = Drawn("\xF3\xBF\xBF\xBD");
    EXPECT_TRUE(std::any_of(box.begin(), box.end(), [](std::uint8_t v) { return v != 0; }));
}

TEST(TextRender, ArabicRunsRightToLeftAndLatinLeftToRight) {
    Font& font = PreviewFont();
    // The first letter in memory is the rightmost on the page.
    const auto arabic = font.Layout("لعبة", kPixels);
    ASSERT_GE(arabic.size(), 2u);
    const auto first = std::find_if(arabic.begin(), arabic.end(),
                                    [](const Font::Glyph& g) { return g.cluster == 0; });
    ASSERT_NE(first, arabic.end());
    for (const auto& g : arabic)
        EXPECT_LE(g.x, first->x);
    const auto latin = font.Layout("Game", kPixels);
    ASSERT_EQ(latin.size(), 4u);
    EXPECT_EQ(latin.front().cluster, 0u);
    EXPECT_LT(latin.front().x, latin.back().x);
    // Joined: the letters take their connected forms, not their isolated ones.
    const auto isolated = font.Layout("ع", kPixels);
    ASSERT_EQ(isolated.size(), 1u);
    const auto middle = std::find_if(arabic.begin(), arabic.end(),
                                     [](const Font::Glyph& g) { return g.cluster == 2; });
    ASSERT_NE(middle, arabic.end());
    EXPECT_NE(middle->index, isolated[0].index);
}

TEST(TextRender, TooLongIsCutWithAnEllipsis) {
    Font& font = PreviewFont();
    const std::string name(64, 'W');
    const long room = font.TextWidth("WWWWWWWWWW", kPixels);
    const std::string cut = font.Fit(name, kPixels, room);
    EXPECT_LE(font.TextWidth(cut, kPixels), room);
    ASSERT_GE(cut.size(), 4u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(cut.substr(0, cut.size() - 3), std::string(cut.size() - 3, 'W'));
    EXPECT_GE(cut.size() - 3, 7u);  // nearly all the room is used

    EXPECT_EQ(font.Fit("Short", kPixels, room), "Short");
    // Cut between whole characters, with no space before the ellipsis.
    const std::string hangul =
        font.Fit("퍼즐 킹덤 퍼즐 킹덤 퍼즐 킹덤", kPixels, font.TextWidth("퍼즐 킹", kPixels));
    EXPECT_TRUE(hangul == "퍼즐 킹…" || hangul == "퍼즐…") << hangul;
    EXPECT_EQ(font.Fit("Anything", kPixels, 1), "");
}

// The same line at the same size looks the same however the font was used in between: other
// sizes, other lines, another script from another font.
TEST(TextRender, ALineLooksTheSameAfterOtherSizes) {
    Font& font = PreviewFont();
    const auto first = Drawn("Puzzle 퍼즐");
    EXPECT_GT(font.TextWidth("Puzzle 퍼즐", 40), font.TextWidth("Puzzle 퍼즐", kPixels));
    font.Layout("Other", 13);
    EXPECT_GT(font.LineHeight(12), 0);
    EXPECT_EQ(Drawn("Puzzle 퍼즐"), first);
}

}  // namespace
}  // namespace xpromo::host
