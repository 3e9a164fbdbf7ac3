#pragma once
// Text on RGBA images for the panel previews: shaped and laid out in its own direction (Arabic
// right to left, joined), each character in the first installed font that has it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xpromo/host/media/texture.h"

namespace xpromo::host {

class FontSet;

// What to tell a user whose machine has no font at all.
inline constexpr const char* kNoFontAdvice =
    "no font found for the previews' labels (install fonts-dejavu-core, and fonts-wqy-microhei "
    "for Korean, Japanese and Chinese); the previews are drawn without labels";

class Font {
public:
    // The system's fonts, found once; nullptr when there is none.
    static Font* Preview();

    explicit Font(std::unique_ptr<FontSet> fonts);  // see Preview()
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    struct Clip {
        long x0, y0, x1, y1;  // half-open box; nothing is drawn outside it
    };
    // One glyph of a laid-out line: `index` 0 is its font's missing-glyph box.
    struct Glyph {
        const void* font = nullptr;
        unsigned index = 0;
        long x = 0, y = 0;        // pen position against the line's start, in pixels
        std::size_t cluster = 0;  // byte offset in the text of the character(s) it draws
    };
    // UTF-8 `text` at `pixelSize`, laid out left to right on the page whatever its direction.
    std::vector<Glyph> Layout(std::string_view text, int pixelSize);
    // Width in pixels of UTF-8 `text` at `pixelSize` (invalid bytes count as U+FFFD).
    long TextWidth(std::string_view text, int pixelSize);
    // `text` when it is at most `maxWidth` wide, else its longest start (whole characters) with
    // "…" after it that is; empty when not even the ellipsis fits.
    std::string Fit(std::string_view text, int pixelSize, long maxWidth);
    // Distance from the top of a line to its baseline, and a line's whole height.
    int Ascent(int pixelSize);
    int LineHeight(int pixelSize);
    // Draws `text` with its baseline at `baselineY`, blended in `colour`.
    void Draw(Image& image, long x, long baselineY, std::string_view text, int pixelSize,
              const std::array<std::uint8_t, 4>& colour, Clip clip);

private:
    struct Placed;
    // With the lock held; the same text at the same size is shaped once.
    const std::vector<Placed>& Shape(std::string_view text, int pixelSize);
    std::vector<Placed> ShapeNow(std::string_view text, int pixelSize);
    long Width(std::string_view text, int pixelSize);  // with the lock held

    std::unique_ptr<FontSet> fonts_;
    std::mutex mutex_;  // FreeType faces serve one caller at a time
    // Lines shaped so far by size and text, with the lock held: a label is measured, cut and
    // drawn with the same text several times.
    std::map<std::pair<int, std::string>, std::vector<Placed>, std::less<>> shaped_;
};

}  // namespace xpromo::host
