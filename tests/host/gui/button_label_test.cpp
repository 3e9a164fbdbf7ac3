// Button labels broken into lines: at spaces, at a camelCase change, inside a word only when it
// must be, and cut with an ellipsis only when the lines do not fit.
#include "xpromo/host/gui/button_label.h"

#include <gtest/gtest.h>

namespace xpromo::host {
namespace {

// Every character 10 units wide (the ellipsis one character too).
float Measure(std::string_view s) {
    float n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 10.0f : 0.0f;
    return n;
}

TEST(WrapLabel, BreaksWhereAReaderExpects) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* label;
        float width;
        int maxLines;
        Lines lines;
    } cases[] = {
        {"refund", 100, 3, {"refund"}},
        {"CV2 Purchase III", 100, 3, {"CV2", "Purchase", "III"}},
        {"CV2 Purchase III", 120, 3, {"CV2 Purchase", "III"}},
        {"addToCartBulk", 100, 3, {"addToCart", "Bulk"}},
        {"NormalClientPushEvent", 120, 3, {"NormalClient", "PushEvent"}},
        {"abcdefghijkl", 50, 3, {"abcde", "fghij", "kl"}},  // no case change: anywhere
        {"one two three four five", 50, 2, {"one", "two\xE2\x80\xA6"}},
        {"Supercalifragilistic", 50, 1, {"Supe\xE2\x80\xA6"}},
        {"퍼즐 킹덤", 40, 2, {"퍼즐", "킹덤"}},
        {"", 50, 2, {}},
        {"   ", 50, 2, {}},
    };
    for (const auto& c : cases) {
        const Lines lines = WrapLabel(c.label, c.width, c.maxLines, Measure);
        EXPECT_EQ(lines, c.lines) << c.label << " in " << c.width;
        for (const auto& line : lines)
            EXPECT_LE(Measure(line), c.width) << c.label << ": " << line;
    }
}

}  // namespace
}  // namespace xpromo::host
