// Text on RGBA images with a real font, for the panel previews.
#include "xpromo/host/media/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace xpromo::host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of UTF-8 `s` at `at`, moving `at` past it; broken bytes give U+FFFD.
char32_t NextCodePoint(std::string_view s, std::size_t& at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    std::size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
        ++at;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        ++at;
        return kReplacement;
    }
    if (at + n > s.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    at += n;
    return cp;
}

}  // namespace

struct Font::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int size = 0;  // the pixel size last set

    ~Face() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    bool SetSize(int pixels) {
        pixels = std::max(pixels, 1);
        if (pixels != size && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0)
            return false;
        size = pixels;
        return true;
    }
};

Font* Font::Preview() {
    static const std::unique_ptr<Font> font = []() -> std::unique_ptr<Font> {
        auto face = std::make_unique<Face>();
        if (FT_Init_FreeType(&face->library) != 0 ||
            FT_New_Face(face->library, kPreviewFontFile, 0, &face->face) != 0) {
            return nullptr;
        }
        return std::make_unique<Font>(std::move(face));
    }();
    return font.get();
}

Font::Font(std::unique_ptr<Face> face) : face_(std::move(face)) {}
Font::~Font() = default;

long Font::TextWidth(std::string_view text, int pixelSize) {
    std::lock_guard lock(mutex_);
    if (!face_->SetSize(pixelSize))
        return 0;
    long width = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (FT_Load_Char(face_->face, NextCodePoint(text, at), FT_LOAD_DEFAULT) == 0)
            width += face_->face->glyph->advance.x >> 6;
    }
    return width;
}

int Font::Ascent(int pixelSize) {
    std::lock_guard lock(mutex_);
    if (!face_->SetSize(pixelSize))
        return pixelSize;
    return static_cast<int>(face_->face->size->metrics.ascender >> 6);
}

int Font::LineHeight(int pixelSize) {
    std::lock_guard lock(mutex_);
    if (!face_->SetSize(pixelSize))
        return pixelSize;
    return static_cast<int>(face_->face->size->metrics.height >> 6);
}

void Font::Draw(Image& image, long x, long baselineY, std::string_view text, int pixelSize,
                const std::array<std::uint8_t, 4>& colour, Clip clip) {
    std::lock_guard lock(mutex_);
    if (!face_->SetSize(pixelSize))
        return;
    clip = {std::max<long>(clip.x0, 0), std::max<long>(clip.y0, 0),
            std::min<long>(clip.x1, image.width), std::min<long>(clip.y1, image.height)};
    long penX = x;
    for (std::size_t at = 0; at < text.size() && penX < clip.x1;) {
        if (FT_Load_Char(face_->face, NextCodePoint(text, at), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face_->face->glyph;
        const FT_Bitmap& bitmap = g->bitmap;
        const long left = penX + g->bitmap_left;
        const long top = baselineY - g->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const long y = top + static_cast<long>(row);
            if (y < clip.y0 || y >= clip.y1)
                continue;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const long px = left + static_cast<long>(col);
                if (px < clip.x0 || px >= clip.x1)
                    continue;
                const int coverage = bitmap.buffer[row * bitmap.pitch + col] * colour[3] / 255;
                if (coverage == 0)
                    continue;
                std::uint8_t* dst =
                    &image.rgba[(static_cast<std::size_t>(y) * image.width + px) * 4];
                for (int c = 0; c < 3; ++c) {
                    dst[c] = static_cast<std::uint8_t>(
                        (colour[c] * coverage + dst[c] * (255 - coverage) + 127) / 255);
                }
            }
        }
        penX += g->advance.x >> 6;
    }
}

}  // namespace xpromo::host
