// Text from outside made safe for a terminal or a text file.
#include "app/common/terminal_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace xpromo::app {

namespace {

struct Range {
    char32_t first, last;
};

// East Asian Wide and Fullwidth blocks, and the emoji that terminals draw two columns wide.
constexpr std::array<Range, 46> kWide = {{
    {0x1100, 0x115F},    // Hangul Jamo leading consonants
    {0x231A, 0x231B},    // watch, hourglass
    {0x2329, 0x232A},    // angle brackets
    {0x23E9, 0x23EC},    // media buttons
    {0x25FD, 0x25FE},    // small squares
    {0x23F0, 0x23F0},    // alarm clock
    {0x23F3, 0x23F3},    // hourglass
    {0x2614, 0x2615},    // umbrella, hot beverage
    {0x2648, 0x2653},    // zodiac
    {0x267F, 0x267F},    // wheelchair
    {0x2693, 0x2693},    // anchor
    {0x26A1, 0x26A1},    // high voltage
    {0x26AA, 0x26AB},    // circles
    {0x26BD, 0x26BE},    // balls
    {0x26C4, 0x26C5},    // snowman, sun behind cloud
    {0x26CE, 0x26CE},    // ophiuchus
    {0x26D4, 0x26D4},    // no entry
    {0x26EA, 0x26EA},    // church
    {0x26F2, 0x26F3},    // fountain, golf
    {0x26F5, 0x26F5},    // sailboat
    {0x26FA, 0x26FA},    // tent
    {0x26FD, 0x26FD},    // fuel pump
    {0x2705, 0x2705},    // check mark
    {0x270A, 0x270B},    // fists
    {0x2728, 0x2728},    // sparkles
    {0x274C, 0x274C},    // cross mark
    {0x274E, 0x274E},    // cross mark button
    {0x2753, 0x2755},    // question and exclamation marks
    {0x2757, 0x2757},    // exclamation mark
    {0x2795, 0x2797},    // plus, minus, divide
    {0x27B0, 0x27B0},    // curly loop
    {0x27BF, 0x27BF},    // double curly loop
    {0x2B1B, 0x2B1C},    // large squares
    {0x2B50, 0x2B50},    // star
    {0x2B55, 0x2B55},    // circle
    {0x2E80, 0x303E},    // CJK radicals, symbols and punctuation
    {0x3041, 0x33FF},    // kana, bopomofo, Hangul compatibility Jamo, CJK compatibility
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xA000, 0xA4CF},    // Yi
    {0xAC00, 0xD7A3},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE30, 0xFE4F},    // CJK compatibility forms
    {0xFF00, 0xFF60},    // full-width forms
    {0xFFE0, 0xFFE6},    // full-width signs
    {0x1F300, 0x3FFFD},  // emoji and pictographs, CJK extensions B and later
}};

// Combining marks and zero-width characters: they join the character before them.
constexpr std::array<Range, 12> kZero = {{
    {0x0300, 0x036F},    // combining diacritical marks
    {0x0483, 0x0489},    // Cyrillic combining marks
    {0x0591, 0x05BD},    // Hebrew points
    {0x0610, 0x061A},    // Arabic marks
    {0x064B, 0x065F},    // Arabic harakat
    {0x0670, 0x0670},    // Arabic superscript alef
    {0x1AB0, 0x1AFF},    // combining marks extended
    {0x200B, 0x200F},    // zero-width space, joiners, direction marks
    {0x20D0, 0x20FF},    // combining marks for symbols
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFE20, 0xFE2F},    // combining half marks
    {0xE0100, 0xE01EF},  // variation selectors supplement
}};

bool In(const auto& ranges, char32_t cp) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [cp](const Range& r) { return cp >= r.first && cp <= r.last; });
}

// The next code point of `s` at `at`, moving `at` past it; U+FFFD for a broken byte.
char32_t Next(std::string_view s, std::size_t& at) {
    const auto c = static_cast<unsigned char>(s[at]);
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (n == 0 || at + n > s.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    at += n;
    return cp;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t cp = Next(text, at);
        columns += In(kZero, cp) ? 0 : In(kWide, cp) ? 2 : 1;
    }
    return columns;
}

std::string PadToWidth(const std::string& text, std::size_t columns) {
    const std::size_t used = DisplayWidth(text);
    return used >= columns ? text : text + std::string(columns - used, ' ');
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace xpromo::app
