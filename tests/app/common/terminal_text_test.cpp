// Terminal columns of names from a catalogue: wide East Asian characters take two.
#include "app/common/terminal_text.h"

#include <gtest/gtest.h>

namespace xpromo::app {
namespace {

TEST(DisplayWidth, CountsWideCharactersTwiceAndMarksNotAtAll) {
    const struct {
        const char* text;
        std::size_t columns;
    } cases[] = {
        {"", 0},
        {"Puzzle", 6},
        {"Пазл", 4},                // Cyrillic: one column each
        {"퍼즐 킹덤", 9},           // four Hangul syllables and a space
        {"ドラゴン クエスト", 17},  // eight katakana and a space
        {"三国", 4},                // ideographs
        {"ＡＢ", 4},                // full-width Latin
        {"e\xCC\x81", 1},           // e and a combining acute accent
        {"لغز", 3},                 // Arabic letters
        {"\xF0\x9F\x8E\xAE", 2},    // an emoji (video game)
        {"\xFF"
         "a",
         2},  // a broken byte shows as one replacement character
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayWidth(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, PadsToColumnsNotBytes) {
    EXPECT_EQ(PadToWidth("퍼즐", 6), "퍼즐  ");
    EXPECT_EQ(PadToWidth("abc", 2), "abc");
    // Rows of a table line up: the padded texts take the same columns.
    EXPECT_EQ(DisplayWidth(PadToWidth("ドラゴン", 12)), DisplayWidth(PadToWidth("Dragon", 12)));
}

}  // namespace
}  // namespace xpromo::app
