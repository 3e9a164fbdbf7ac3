// Text on RGBA images: font fallback per character, shaping and direction, glyphs blended in.
#include "xpromo/host/media/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <raqm.h>

#include <algorithm>

#include "xpromo/host/media/font_set.h"

namespace xpromo::host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::size_t kMostShapedLines = 1024;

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

// The text with every broken byte replaced by U+FFFD, so that the shaper sees valid UTF-8.
std::string Valid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t cp = NextCodePoint(text, at);
        if (cp == kReplacement && at - start != 3)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

// Spaces, ASCII digits and punctuation, general punctuation, marks and joiners: they stay in
// the font of the characters around them, so a name's runs do not break at every space.
bool Neutral(char32_t cp) {
    const bool asciiLetter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return (cp < 0x80 && !asciiLetter) || (cp >= 0x0300 && cp <= 0x036F) ||
           (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F);
}

struct RaqmDeleter {
    void operator()(raqm_t* rq) const { raqm_destroy(rq); }
};

}  // namespace

struct Font::Placed {
    FT_Face face;
    Glyph glyph;
};

Font* Font::Preview() {
    static const std::unique_ptr<Font> font = []() -> std::unique_ptr<Font> {
        auto fonts = FontSet::FromSystem();
        return fonts ? std::make_unique<Font>(std::move(fonts)) : nullptr;
    }();
    return font.get();
}

Font::Font(std::unique_ptr<FontSet> fonts) : fonts_(std::move(fonts)) {}
Font::~Font() = default;

const std::vector<Font::Placed>& Font::Shape(std::string_view text, int pixelSize) {
    const auto key = std::make_pair(pixelSize, std::string(text));
    if (auto it = shaped_.find(key); it != shaped_.end())
        return it->second;
    // A bound on what a long run keeps: a preview's labels are a few dozen lines.
    if (shaped_.size() >= kMostShapedLines)
        shaped_.clear();
    return shaped_.emplace(key, ShapeNow(text, pixelSize)).first->second;
}

std::vector<Font::Placed> Font::ShapeNow(std::string_view input, int pixelSize) {
    const std::string text = Valid(input);
    if (text.empty())
        return {};
    // Runs of characters in one font: each letter in the first font that has it (so Latin
    // after an emoji goes back to the main font), the neutral characters in the current one.
    struct Run {
        std::size_t start, length;
        FT_Face face;
    };
    std::vector<Run> runs;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t cp = NextCodePoint(text, at);
        FT_Face face = !runs.empty() && Neutral(cp) && fonts_->Covers(runs.back().face, cp)
                           ? runs.back().face
                           : fonts_->FaceFor(cp);
        if (!runs.empty() && runs.back().face == face)
            runs.back().length += at - start;
        else
            runs.push_back({start, at - start, face});
    }
    fonts_->SetPixelSize(pixelSize);

    std::unique_ptr<raqm_t, RaqmDeleter> rq(raqm_create());
    if (!rq || !raqm_set_text_utf8(rq.get(), text.data(), text.size()) ||
        !raqm_set_par_direction(rq.get(), RAQM_DIRECTION_DEFAULT))
        return {};
    for (const Run& r : runs) {
        if (!raqm_set_freetype_face_range(rq.get(), r.face, r.start, r.length))
            return {};
    }
    if (!raqm_layout(rq.get()))
        return {};
    std::size_t count = 0;
    const raqm_glyph_t* glyphs = raqm_get_glyphs(rq.get(), &count);
    std::vector<Placed> out;
    out.reserve(count);
    long penX = 0, penY = 0;  // 26.6 fixed point
    for (std::size_t i = 0; i < count; ++i) {
        const raqm_glyph_t& g = glyphs[i];
        Placed p{g.ftface, {}};
        p.glyph.font = g.ftface;
        p.glyph.index = g.index;
        p.glyph.x = (penX + g.x_offset) >> 6;
        p.glyph.y = (penY + g.y_offset) >> 6;
        p.glyph.cluster = std::min<std::size_t>(g.cluster, input.size());
        out.push_back(p);
        penX += g.x_advance;
        penY += g.y_advance;
    }
    // The end of the line, as a glyph-less entry that carries the whole advance.
    out.push_back({nullptr, {nullptr, 0, penX >> 6, 0, input.size()}});
    return out;
}

std::vector<Font::Glyph> Font::Layout(std::string_view text, int pixelSize) {
    std::lock_guard lock(mutex_);
    std::vector<Glyph> out;
    for (const Placed& p : Shape(text, pixelSize)) {
        if (p.face)
            out.push_back(p.glyph);
    }
    return out;
}

long Font::Width(std::string_view text, int pixelSize) {
    const auto& placed = Shape(text, pixelSize);
    return placed.empty() ? 0 : placed.back().glyph.x;
}

long Font::TextWidth(std::string_view text, int pixelSize) {
    std::lock_guard lock(mutex_);
    return Width(text, pixelSize);
}

std::string Font::Fit(std::string_view text, int pixelSize, long maxWidth) {
    std::lock_guard lock(mutex_);
    if (Width(text, pixelSize) <= maxWidth)
        return std::string(text);
    std::vector<std::size_t> ends;  // byte offset after each character
    for (std::size_t at = 0; at < text.size();) {
        NextCodePoint(text, at);
        ends.push_back(at);
    }
    auto cut = [&](std::size_t characters) {
        std::string s(text.substr(0, characters == 0 ? 0 : ends[characters - 1]));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s + std::string(kEllipsis);
    };
    // The most characters whose cut fits; widths grow with the characters kept.
    std::size_t lo = 0, hi = ends.size() - 1;
    if (Width(cut(0), pixelSize) > maxWidth)
        return {};
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (Width(cut(mid), pixelSize) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return cut(lo);
}

int Font::Ascent(int pixelSize) {
    std::lock_guard lock(mutex_);
    fonts_->SetPixelSize(pixelSize);
    return static_cast<int>(fonts_->Primary()->size->metrics.ascender >> 6);
}

int Font::LineHeight(int pixelSize) {
    std::lock_guard lock(mutex_);
    fonts_->SetPixelSize(pixelSize);
    return static_cast<int>(fonts_->Primary()->size->metrics.height >> 6);
}

void Font::Draw(Image& image, long x, long baselineY, std::string_view text, int pixelSize,
                const std::array<std::uint8_t, 4>& colour, Clip clip) {
    std::lock_guard lock(mutex_);
    clip = {std::max<long>(clip.x0, 0), std::max<long>(clip.y0, 0),
            std::min<long>(clip.x1, image.width), std::min<long>(clip.y1, image.height)};
    const std::vector<Placed>& placed = Shape(text, pixelSize);
    // A line shaped before may have been followed by another size.
    if (!placed.empty())
        fonts_->SetPixelSize(pixelSize);
    for (const Placed& p : placed) {
        if (!p.face || x + p.glyph.x >= clip.x1)
            continue;
        if (FT_Load_Glyph(p.face, p.glyph.index, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = p.face->glyph;
        const FT_Bitmap& bitmap = g->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            continue;
        const long left = x + p.glyph.x + g->bitmap_left;
        const long top = baselineY - p.glyph.y - g->bitmap_top;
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
    }
}

}  // namespace xpromo::host
