// Pictures of UI panels: what a player would see of a panel and its image slots.
#include "xpromo/host/media/panel_render.h"

#include <algorithm>
#include <array>
#include <cmath>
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
constexpr Rgba kLabelBand = {0x00, 0x00, 0x00, 0xc8};  // dark enough over white art
constexpr Rgba kLabelText = {0xff, 0xff, 0xff, 0xff};
constexpr Rgba kLabelNote = {0xb4, 0xb4, 0xb4, 0xff};  // the slot's name beside the title
constexpr const char* kPlaceholderTitle = "placeholder: no image";
constexpr int kMinTextPixels = 12;  // the smallest size a label stays legible at
constexpr int kMaxTitlePixels = 44;
constexpr double kMostShrink = 0.75;  // a label shrinks to fit by at most this much
constexpr double kNoteScale = 0.7;    // slot name size against the title's

// A slot's rect on the picture, as a half-open pixel box (possibly partly off the picture).
struct Box {
    long x0, y0, x1, y1;
    long Width() const { return x1 - x0; }
    long Height() const { return y1 - y0; }
};

class Canvas {
public:
    explicit Canvas(Image& image) : image_(image) {}

    int Width() const { return image_.width; }
    int Height() const { return image_.height; }

    void Blend(long x, long y, const std::uint8_t* src) {
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height)
            return;
        std::uint8_t* dst = &image_.rgba[(static_cast<std::size_t>(y) * image_.width + x) * 4];
        const int a = src[3];
        for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<std::uint8_t>((src[c] * a + dst[c] * (255 - a) + 127) / 255);
        dst[3] = 0xff;
    }

    void Fill(Box box, const Rgba& colour) {
        Box clipped = Clip(box);
        for (long y = clipped.y0; y < clipped.y1; ++y) {
            for (long x = clipped.x0; x < clipped.x1; ++x)
                Blend(x, y, colour.data());
        }
    }

    Box Clip(Box box) const {
        return {std::max<long>(box.x0, 0), std::max<long>(box.y0, 0),
                std::min<long>(box.x1, image_.width), std::min<long>(box.y1, image_.height)};
    }

    Image& Target() { return image_; }

private:
    Image& image_;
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

// Weights of the source pixels for each output pixel along one axis, for a tent filter as wide
// as one output pixel's footprint (at least one source pixel): bilinear when enlarging, an
// area-like average when shrinking. Its weights are never negative, so edges do not ring.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> AxisTaps(long outFirst, long outCount, double scale, double offset, int size) {
    std::vector<Taps> out(static_cast<std::size_t>(std::max<long>(outCount, 0)));
    const double radius = std::max(1.0, 1.0 / scale);
    for (long i = 0; i < outCount; ++i) {
        const double centre = (static_cast<double>(outFirst + i) + 0.5 - offset) / scale - 0.5;
        const int lo = static_cast<int>(std::ceil(centre - radius + 1e-9));
        const int hi = static_cast<int>(std::floor(centre + radius - 1e-9));
        Taps& t = out[static_cast<std::size_t>(i)];
        t.first = std::clamp(lo, 0, size - 1);
        double total = 0;
        std::vector<double> w;
        for (int k = lo; k <= hi; ++k) {
            const int at = std::clamp(k, 0, size - 1);
            const double weight = std::max(0.0, 1.0 - std::fabs(k - centre) / radius);
            if (static_cast<std::size_t>(at - t.first) >= w.size())
                w.resize(static_cast<std::size_t>(at - t.first) + 1, 0.0);
            w[static_cast<std::size_t>(at - t.first)] += weight;
            total += weight;
        }
        if (w.empty() || total <= 0) {
            t.weights = {1.0f};
            continue;
        }
        for (double v : w)
            t.weights.push_back(static_cast<float>(v / total));
    }
    return out;
}

// Scales the texture to cover `box`, centred: the aspect ratio is kept and the sides that
// overhang the box are cropped. Two passes, rows then columns, over the visible part only.
void DrawTexture(Canvas& canvas, Box box, const platform::Texture& texture) {
    const int tw = texture.Width(), th = texture.Height();
    const auto pixels = texture.Pixels();
    const Box clipped = canvas.Clip(box);
    const double scale =
        std::max(static_cast<double>(box.Width()) / tw, static_cast<double>(box.Height()) / th);
    const double offsetX = (static_cast<double>(box.Width()) - tw * scale) / 2;
    const double offsetY = (static_cast<double>(box.Height()) - th * scale) / 2;
    const long outW = clipped.x1 - clipped.x0, outH = clipped.y1 - clipped.y0;
    const auto columns = AxisTaps(clipped.x0 - box.x0, outW, scale, offsetX, tw);
    const auto rows = AxisTaps(clipped.y0 - box.y0, outH, scale, offsetY, th);
    // The source rows the visible part reads.
    int rowLo = th, rowHi = -1;
    for (const Taps& t : rows) {
        rowLo = std::min(rowLo, t.first);
        rowHi = std::max(rowHi, t.first + static_cast<int>(t.weights.size()) - 1);
    }
    if (rowHi < rowLo)
        return;
    std::vector<float> across(static_cast<std::size_t>(rowHi - rowLo + 1) * outW * 4);
    for (int sy = rowLo; sy <= rowHi; ++sy) {
        const std::uint8_t* src = &pixels[static_cast<std::size_t>(sy) * tw * 4];
        float* dst = &across[static_cast<std::size_t>(sy - rowLo) * outW * 4];
        for (long x = 0; x < outW; ++x) {
            const Taps& t = columns[static_cast<std::size_t>(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = src + (static_cast<std::size_t>(t.first) + k) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            std::copy(acc, acc + 4, dst + x * 4);
        }
    }
    for (long y = 0; y < outH; ++y) {
        const Taps& t = rows[static_cast<std::size_t>(y)];
        for (long x = 0; x < outW; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* p =
                    &across[(static_cast<std::size_t>(t.first - rowLo) + k) * outW * 4 + x * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            std::uint8_t out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
            canvas.Blend(clipped.x0 + x, clipped.y0 + y, out);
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
// the bottom of the slot. Both shrink a little to fit the slot's width, never below a legible
// size; what still does not fit is cut with an ellipsis, the note first.
void DrawLabel(Canvas& canvas, Box box, const std::string& title, const std::string& note) {
    Font* font = Font::Preview();
    if (!font || (title.empty() && note.empty()))
        return;
    const int nominal =
        static_cast<int>(std::clamp<long>(box.Height() / 9, kMinTextPixels, kMaxTitlePixels));
    const int smallest = std::max(kMinTextPixels, static_cast<int>(nominal * kMostShrink));
    int titlePx = nominal;
    auto notePx = [&] { return std::max(kMinTextPixels, static_cast<int>(titlePx * kNoteScale)); };
    auto gap = [&] { return title.empty() || note.empty() ? 0L : static_cast<long>(titlePx / 2); };
    auto width = [&] {
        return font->TextWidth(title, titlePx) + gap() + font->TextWidth(note, notePx());
    };
    const long room = std::max<long>(box.Width() - 8, 1);
    for (int attempt = 0; attempt < 3 && width() > room && titlePx > smallest; ++attempt) {
        titlePx =
            std::max(smallest, static_cast<int>(titlePx * static_cast<double>(room) / width()));
    }
    std::string shownTitle = font->Fit(title, titlePx, room);
    const long titleWidth = font->TextWidth(shownTitle, titlePx);
    std::string shownNote;
    if (shownTitle == title && !note.empty()) {
        const long left = title.empty() ? room : room - titleWidth - gap();
        // A note cut to a letter or two says nothing; it is left out instead.
        if (left >= 4L * notePx())
            shownNote = font->Fit(note, notePx(), left);
    }
    const long noteGap = shownTitle.empty() || shownNote.empty() ? 0 : gap();
    const long total = titleWidth + noteGap + font->TextWidth(shownNote, notePx());

    const long pad = std::max(2, titlePx / 4);
    const long band = font->LineHeight(titlePx) + pad;
    const Box strip{box.x0, std::max(box.y0, box.y1 - band), box.x1, box.y1};
    canvas.Fill(strip, kLabelBand);
    const long x = box.x0 + std::max<long>((box.Width() - total) / 2, 4);
    const long baseline = strip.y0 + pad / 2 + font->Ascent(titlePx);
    const Box c = canvas.Clip(box);
    const Font::Clip clip{c.x0, c.y0, c.x1, c.y1};
    Image& image = canvas.Target();
    font->Draw(image, x, baseline, shownTitle, titlePx, kLabelText, clip);
    font->Draw(image, x + titleWidth + noteGap, baseline, shownNote, notePx(),
               shownTitle.empty() ? kLabelText : kLabelNote, clip);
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

Image RenderPanel(const platform::GameObject& panel, const SlotTitles& titles) {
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
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        std::copy(kBackground.begin(), kBackground.end(), image.rgba.begin() + i);
    }
    Canvas canvas(image);
    std::vector<const platform::ImageSlot*> slots;
    CollectSlots(panel, slots);
    for (const auto* slot : slots)
        DrawSlot(canvas, *slot, rect, titles);
    return image;
}

}  // namespace xpromo::host
