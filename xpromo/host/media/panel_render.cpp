// Pictures of UI panels: what a player would see of a panel and its image slots.
#include "xpromo/host/media/panel_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "xpromo/host/media/text_render.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::host {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kBackground = {0x30, 0x30, 0x30, 0xff};
constexpr Rgba kPlaceholder = {0xc8, 0xc8, 0xc8, 0xff};
constexpr Rgba kPlaceholderCross = {0x78, 0x78, 0x78, 0xff};
constexpr Rgba kLabelBand = {0x00, 0x00, 0x00, 0xb0};
constexpr Rgba kLabelText = {0xff, 0xff, 0xff, 0xff};
constexpr Rgba kLabelNote = {0xb4, 0xb4, 0xb4, 0xff};  // the slot's name beside the title
constexpr const char* kPlaceholderTitle = "placeholder: no image";
constexpr int kMinTextPixels = 8;
constexpr int kMaxTitlePixels = 44;
constexpr double kNoteScale = 0.7;  // slot name size against the title's

// A slot's rect on the picture, as a half-open pixel box (possibly partly off the picture).
struct Box {
    long x0, y0, x1, y1;
    long Width() const { return x1 - x0; }
    long Height() const { return y1 - y0; }
};

// The picture, or the band of its rows [y0, y1) being drawn: nothing is drawn outside.
class Canvas {
public:
    Canvas(Image& image, long y0, long y1)
        : image_(image), y0_(std::max<long>(y0, 0)), y1_(std::min<long>(y1, image.height)) {}

    int Width() const { return image_.width; }
    int Height() const { return image_.height; }

    // Pixel x of row y, both on the picture.
    std::uint8_t* At(long x, long y) {
        return &image_.rgba[(static_cast<std::size_t>(y) * image_.width + x) * 4];
    }

    static void BlendInto(std::uint8_t* dst, const std::uint8_t* src) {
        const int a = src[3];
        if (a == 0xff) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        } else if (a != 0) {
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<std::uint8_t>((src[c] * a + dst[c] * (255 - a) + 127) / 255);
        }
        dst[3] = 0xff;
    }

    void Blend(long x, long y, const std::uint8_t* src) {
        if (x < 0 || y < y0_ || x >= image_.width || y >= y1_)
            return;
        BlendInto(At(x, y), src);
    }

    void Fill(Box box, const Rgba& colour) {
        Box clipped = Clip(box);
        for (long y = clipped.y0; y < clipped.y1; ++y) {
            std::uint8_t* dst = At(clipped.x0, y);
            for (long x = clipped.x0; x < clipped.x1; ++x, dst += 4)
                BlendInto(dst, colour.data());
        }
    }

    Box Clip(Box box) const {
        return {std::max<long>(box.x0, 0), std::max<long>(box.y0, y0_),
                std::min<long>(box.x1, image_.width), std::min<long>(box.y1, y1_)};
    }

    Image& Target() { return image_; }

private:
    Image& image_;
    long y0_, y1_;
};

long Round(float v) {
    if (std::isnan(v))
        return 0;
    // Rects far off the picture only need to stay far off; clamp before converting.
    const double clamped = std::clamp(static_cast<double>(v), -1e9, 1e9);
    return std::lround(clamped);
}

Box SlotBox(const platform::Rect& slot, const platform::Rect& panel) {
    const long x0 = Round(slot.x - panel.x);
    const long y0 = Round(slot.y - panel.y);
    return {x0, y0, x0 + std::max<long>(Round(slot.width), 0),
            y0 + std::max<long>(Round(slot.height), 0)};
}

bool UsableTexture(const platform::Texture* texture) {
    if (!texture)
        return false;
    const int w = texture->Width(), h = texture->Height();
    return w > 0 && h > 0 &&
           texture->Pixels().size() ==
               static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
}

// Where one output column or row samples the texture: the two source pixels and the weight of
// the second, in 256ths.
struct Tap {
    std::size_t first, second;
    std::uint32_t weight;
};

Tap SourceTap(long at, long origin, double offset, double scale, int size, std::size_t stride) {
    const double pos = std::clamp((static_cast<double>(at - origin) + 0.5 - offset) / scale - 0.5,
                                  0.0, static_cast<double>(size - 1));
    const int i0 = static_cast<int>(pos);
    const int i1 = std::min(i0 + 1, size - 1);
    return {static_cast<std::size_t>(i0) * stride, static_cast<std::size_t>(i1) * stride,
            static_cast<std::uint32_t>(std::lround((pos - i0) * 256))};
}

// Bilinear scale of the texture to cover `box`, centred: the aspect ratio is kept and the sides
// that overhang the box are cropped. Separable and in fixed point: a source row is scaled across
// once into a kept row of the box's width, and each output row blends two kept rows.
void DrawTexture(Canvas& canvas, Box box, const platform::Texture& texture) {
    const int tw = texture.Width(), th = texture.Height();
    const std::uint8_t* pixels = texture.Pixels().data();
    const Box clipped = canvas.Clip(box);
    const double scale =
        std::max(static_cast<double>(box.Width()) / tw, static_cast<double>(box.Height()) / th);
    const double offsetX = (static_cast<double>(box.Width()) - tw * scale) / 2;
    const double offsetY = (static_cast<double>(box.Height()) - th * scale) / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(tw) * 4;
    const std::size_t width = static_cast<std::size_t>(clipped.Width());
    bool opaque = true;
    for (std::size_t i = 3; opaque && i < rowBytes * static_cast<std::size_t>(th); i += 4)
        opaque = pixels[i] == 0xff;
    std::vector<Tap> columns;
    columns.reserve(width);
    for (long x = clipped.x0; x < clipped.x1; ++x)
        columns.push_back(SourceTap(x, box.x0, offsetX, scale, tw, 4));
    // Source rows scaled across, channel values in 256ths; two are kept at a time.
    std::vector<std::uint16_t> across[2] = {std::vector<std::uint16_t>(width * 4),
                                            std::vector<std::uint16_t>(width * 4)};
    std::size_t held[2] = {SIZE_MAX, SIZE_MAX};
    const auto scaled = [&](std::size_t offset) -> const std::uint16_t* {
        for (int i = 0; i < 2; ++i) {
            if (held[i] == offset)
                return across[i].data();
        }
        // Rows only move down the texture: an empty slot, else the upper row, is replaced.
        const int slot = held[0] == SIZE_MAX   ? 0
                         : held[1] == SIZE_MAX ? 1
                                               : (held[0] < held[1] ? 0 : 1);
        const std::uint8_t* src = pixels + offset;
        std::uint16_t* out = across[slot].data();
        for (const Tap& column : columns) {
            const std::uint32_t fx = column.weight;
            for (int c = 0; c < 4; ++c) {
                *out++ = static_cast<std::uint16_t>(src[column.first + c] * (256 - fx) +
                                                    src[column.second + c] * fx);
            }
        }
        held[slot] = offset;
        return across[slot].data();
    };
    for (long y = clipped.y0; y < clipped.y1; ++y) {
        const Tap row = SourceTap(y, box.y0, offsetY, scale, th, rowBytes);
        const std::uint32_t fy = row.weight;
        const std::uint16_t* top = scaled(row.first);
        const std::uint16_t* bottom = row.second == row.first ? top : scaled(row.second);
        std::uint8_t* dst = canvas.At(clipped.x0, y);
        if (opaque) {
            // Every filtered pixel is opaque too: the row is written as it comes, in one loop
            // the compiler can vectorise.
            for (std::size_t i = 0; i < width * 4; ++i) {
                dst[i] = static_cast<std::uint8_t>(
                    (std::uint32_t{top[i]} * (256 - fy) + std::uint32_t{bottom[i]} * fy + 32768) >>
                    16);
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x, dst += 4) {
            std::uint8_t out[4];
            for (int c = 0; c < 4; ++c) {
                const std::size_t i = x * 4 + static_cast<std::size_t>(c);
                out[c] = static_cast<std::uint8_t>(
                    (std::uint32_t{top[i]} * (256 - fy) + std::uint32_t{bottom[i]} * fy + 32768) >>
                    16);
            }
            Canvas::BlendInto(dst, out);
        }
    }
}

void DrawPlaceholder(Canvas& canvas, Box box) {
    canvas.Fill(box, kPlaceholder);
    const long w = box.Width(), h = box.Height();
    const long thickness = std::max<long>(1, std::min(w, h) / 64);
    const Box clipped = canvas.Clip(box);
    // Both diagonals, tested per pixel so any aspect ratio gets a clean cross.
    for (long y = clipped.y0; y < clipped.y1; ++y) {
        for (long x = clipped.x0; x < clipped.x1; ++x) {
            const double fx = (static_cast<double>(x - box.x0) + 0.5) / static_cast<double>(w);
            const double fy = (static_cast<double>(y - box.y0) + 0.5) / static_cast<double>(h);
            const double span = static_cast<double>(std::min(w, h));
            const double d1 = std::fabs(fx - fy) * span;
            const double d2 = std::fabs(fx + fy - 1) * span;
            if (d1 < thickness || d2 < thickness)
                canvas.Blend(x, y, kPlaceholderCross.data());
        }
    }
}

// The title large and the note (the slot's name) smaller beside it, centred in a dark band at
// the bottom of the slot; both shrink to fit the slot's width, down to a legible minimum.
void DrawLabel(Canvas& canvas, Box box, const std::string& title, const std::string& note) {
    Font* font = Font::Preview();
    if (!font || (title.empty() && note.empty()))
        return;
    // The band is never taller than at the largest size: skip the layout when the rows being
    // drawn cannot meet it.
    const long tallest = font->LineHeight(kMaxTitlePixels) + std::max(2, kMaxTitlePixels / 4);
    const Box reach = canvas.Clip({box.x0, box.y1 - tallest, box.x1, box.y1});
    if (reach.y0 >= reach.y1 || reach.x0 >= reach.x1)
        return;
    int titlePx =
        static_cast<int>(std::clamp<long>(box.Height() / 9, kMinTextPixels, kMaxTitlePixels));
    auto notePx = [&] { return std::max(kMinTextPixels, static_cast<int>(titlePx * kNoteScale)); };
    auto width = [&] {
        const long gap = title.empty() || note.empty() ? 0 : titlePx / 2;
        return font->TextWidth(title, titlePx) + gap + font->TextWidth(note, notePx());
    };
    const long room = std::max<long>(box.Width() - 8, 1);
    for (int attempt = 0; attempt < 3 && width() > room && titlePx > kMinTextPixels; ++attempt) {
        titlePx = std::max(kMinTextPixels,
                           static_cast<int>(titlePx * static_cast<double>(room) / width()));
    }
    const long pad = std::max(2, titlePx / 4);
    const long band = font->LineHeight(titlePx) + pad;
    const Box strip{box.x0, std::max(box.y0, box.y1 - band), box.x1, box.y1};
    canvas.Fill(strip, kLabelBand);
    const long x = box.x0 + std::max<long>((box.Width() - width()) / 2, 4);
    const long baseline = strip.y0 + pad / 2 + font->Ascent(titlePx);
    const Box c = canvas.Clip(box);
    const Font::Clip clip{c.x0, c.y0, c.x1, c.y1};
    Image& image = canvas.Target();
    font->Draw(image, x, baseline, title, titlePx, kLabelText, clip);
    const long noteX = x + (title.empty() ? 0 : font->TextWidth(title, titlePx) + titlePx / 2);
    font->Draw(image, noteX, baseline, note, notePx(), title.empty() ? kLabelText : kLabelNote,
               clip);
}

void DrawSlot(Canvas& canvas, const platform::ImageSlot& slot, const platform::Rect& panel,
              const SlotTitles& titles) {
    const Box box = SlotBox(slot.Object().rect, panel);
    if (box.Width() <= 0 || box.Height() <= 0)
        return;
    const Box clipped = canvas.Clip(box);
    if (clipped.x0 >= clipped.x1 || clipped.y0 >= clipped.y1)
        return;
    const std::string& name = slot.Object().Name();
    if (UsableTexture(slot.texture.get())) {
        DrawTexture(canvas, box, *slot.texture);
        const auto title = titles.find(name);
        DrawLabel(canvas, box, title == titles.end() ? std::string() : title->second, name);
    } else {
        DrawPlaceholder(canvas, box);
        DrawLabel(canvas, box, kPlaceholderTitle, name);
    }
}

// Every slot of the subtree, active or not: a preview shows the whole layout.
void CollectSlots(const platform::GameObject& object,
                  std::vector<const platform::ImageSlot*>& out) {
    for (const auto& component : object.Components()) {
        if (auto* slot = dynamic_cast<const platform::ImageSlot*>(component.get())) {
            out.push_back(slot);
        }
    }
    for (const auto& child : object.Children())
        CollectSlots(*child, out);
}

}  // namespace

Image PanelCanvas(const platform::GameObject& panel) {
    const platform::Rect& rect = panel.rect;
    const long width = Round(rect.width);
    const long height = Round(rect.height);
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels) {
        throw std::invalid_argument("RenderPanel: panel '" + panel.Path() + "' has size " +
                                    std::to_string(width) + "x" + std::to_string(height) +
                                    ", outside 1.." + std::to_string(kMaxImageSide));
    }
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.resize(static_cast<std::size_t>(width * height) * 4);
    return image;
}

void RenderPanelRows(const platform::GameObject& panel, const SlotTitles& titles, Image& image,
                     long y0, long y1) {
    y0 = std::max<long>(y0, 0);
    y1 = std::min<long>(y1, image.height);
    if (y0 >= y1)
        return;
    // One row of background, copied down the band.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const auto first = image.rgba.begin() + static_cast<std::ptrdiff_t>(y0 * rowBytes);
    for (std::size_t i = 0; i < rowBytes; i += 4)
        std::copy(kBackground.begin(), kBackground.end(), first + static_cast<std::ptrdiff_t>(i));
    for (long y = y0 + 1; y < y1; ++y)
        std::copy_n(first, rowBytes,
                    image.rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    // The labels' font is one for the process: pictures drawn at the same time take turns.
    static std::mutex drawing;
    std::lock_guard lock(drawing);
    Canvas canvas(image, y0, y1);
    std::vector<const platform::ImageSlot*> slots;
    CollectSlots(panel, slots);
    for (const auto* slot : slots)
        DrawSlot(canvas, *slot, panel.rect, titles);
}

Image RenderPanel(const platform::GameObject& panel, const SlotTitles& titles) {
    Image image = PanelCanvas(panel);
    RenderPanelRows(panel, titles, image, 0, image.height);
    return image;
}

}  // namespace xpromo::host
