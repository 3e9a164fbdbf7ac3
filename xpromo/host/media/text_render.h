#pragma once
// Text on RGBA images with a real font (FreeType and the system's DejaVu Sans), for the panel
// previews.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "xpromo/host/media/texture.h"

namespace xpromo::host {

// Where Debian's fonts-dejavu-core puts the font.
inline constexpr const char* kPreviewFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Font {
public:
    // The preview font, loaded once; nullptr when the file is missing or unreadable.
    static Font* Preview();

    struct Face;
    explicit Font(std::unique_ptr<Face> face);  // see Preview()
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    struct Clip {
        long x0, y0, x1, y1;  // half-open box; nothing is drawn outside it
    };
    // Width in pixels of UTF-8 `text` at `pixelSize` (invalid bytes count as U+FFFD).
    long TextWidth(std::string_view text, int pixelSize);
    // Distance from the top of a line to its baseline, and a line's whole height.
    int Ascent(int pixelSize);
    int LineHeight(int pixelSize);
    // Draws `text` with its baseline at `baselineY`, blended in `colour`.
    void Draw(Image& image, long x, long baselineY, std::string_view text, int pixelSize,
              const std::array<std::uint8_t, 4>& colour, Clip clip);

private:
    std::unique_ptr<Face> face_;
    std::mutex mutex_;  // a FreeType face serves one caller at a time
};

}  // namespace xpromo::host
