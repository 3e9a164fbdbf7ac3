// Pictures of UI panels: what a player would see of a panel and its image slots.
#include "xpromo/host/media/panel_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Weights of the source pixels for each output pixel along one axis, for a tent filter as wide
// as one output pixel's footprint (at least one source pixel): bilinear when enlarging, an
// area-like average when shrinking. Its weights are never negative, so edges do not ring. The
// weights of all the pixels sit in one array; each pixel's taps are a run of it.
struct Taps {
    int first = 0;            // the first source pixel read
    std::uint32_t at = 0;     // where its weights start in AxisTaps::weights
    std::uint32_t count = 0;  // how many source pixels it reads
};

struct AxisTaps {
    std::vector<Taps> taps;
    std::vector<float> weights;

    // The taps of output pixels [outFirst, outFirst + outCount) counted from the box's start;
    // each depends only on its own index, so a band gets the same weights as the whole picture.
    AxisTaps(long outFirst, long outCount, double scale, double offset, int size) {
        taps.resize(static_cast<std::size_t>(std::max<long>(outCount, 0)));
        const double radius = std::max(1.0, 1.0 / scale);
        std::vector<double> w;
        for (long i = 0; i < outCount; ++i) {
            const double centre = (static_cast<double>(outFirst + i) + 0.5 - offset) / scale - 0.5;
            const int lo = static_cast<int>(std::ceil(centre - radius + 1e-9));
            const int hi = static_cast<int>(std::floor(centre + radius - 1e-9));
            Taps& t = taps[static_cast<std::size_t>(i)];
            t.first = std::clamp(lo, 0, size - 1);
            t.at = static_cast<std::uint32_t>(weights.size());
            double total = 0;
            w.clear();
            for (int k = lo; k <= hi; ++k) {
                const int at = std::clamp(k, 0, size - 1);
                const double weight = std::max(0.0, 1.0 - std::fabs(k - centre) / radius);
                if (static_cast<std::size_t>(at - t.first) >= w.size())
                    w.resize(static_cast<std::size_t>(at - t.first) + 1, 0.0);
                w[static_cast<std::size_t>(at - t.first)] += weight;
                total += weight;
            }
            if (w.empty() || total <= 0) {
                weights.push_back(1.0f);
                t.count = 1;
                continue;
            }
            for (double v : w)
                weights.push_back(static_cast<float>(v / total));
            t.count = static_cast<std::uint32_t>(w.size());
        }
    }
};

// One pixel's four channels as one value, so that each sum below works on all four at once:
// lane by lane the same operations, in the same order, as one channel at a time.
using Lanes = float __attribute__((vector_size(16)));

// A pixel's bytes as four floats.
Lanes ToLanes(const std::uint8_t* pixel) {
#if defined(__SSE2__)
    std::int32_t bytes;
    std::memcpy(&bytes, pixel, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
#else
    return Lanes{static_cast<float>(pixel[0]), static_cast<float>(pixel[1]),
                 static_cast<float>(pixel[2]), static_cast<float>(pixel[3])};
#endif
}

// std::clamp(std::lround(v), 0, 255) of each lane, for the sums of non-negative weights, into
// `out`: floor(v + 0.5) as the whole part plus one when the fraction is at least a half (both
// exact in float), then at most 255.
void RoundToBytes(Lanes v, std::uint8_t* out) {
#if defined(__SSE2__)
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    // A true comparison is all ones, -1; the packs saturate at 255.
    const __m128i rounded =
        _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
    const __m128i words = _mm_packs_epi32(rounded, rounded);
    const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, sizeof bytes);
#else
    for (int c = 0; c < 4; ++c) {
        const int r = static_cast<int>(static_cast<double>(v[c]) + 0.5);
        out[c] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    }
#endif
}

// What drawing a texture needs beyond the picture, kept from slot to slot and band to band.
struct Scratch {
    std::vector<Lanes, UninitialisedAllocator<Lanes>> source;  // one source row, as floats
    // Source rows scaled across, held in turn: source row r in slot r % held.size(), so the
    // rows one output row reads (a run no longer than `held`) are there at once.
    std::vector<Lanes, UninitialisedAllocator<Lanes>> across;
    std::vector<int> held;            // the source row in each slot, -1 for none
    std::vector<const Lanes*> reads;  // the slots of one output row's source rows, in order
};

// Source row `sy` scaled across the visible columns into `out`.
void ScaleRow(const std::uint8_t* pixels, int tw, int th, int sy, const AxisTaps& columns,
              int colLo, Scratch& scratch, Lanes* out) {
    const std::size_t stride = static_cast<std::size_t>(tw) * 4;
    const std::uint8_t* src = pixels + static_cast<std::size_t>(sy) * stride + colLo * 4;
    // The next source row is the next one read, most often: asking for it now hides the wait
    // at the start of each row, which the processor's own look-ahead does not foresee.
    const std::uint8_t* next = sy + 1 < th ? src + stride : nullptr;
    std::size_t x = 0;
    for (Lanes& p : scratch.source) {
        if (next && x % 16 == 0)
            __builtin_prefetch(next + x * 4);
        p = ToLanes(src);
        src += 4;
        ++x;
    }
    for (const Taps& t : columns.taps) {
        const float* w = &columns.weights[t.at];
        const Lanes* p = &scratch.source[static_cast<std::size_t>(t.first - colLo)];
        Lanes acc = {0, 0, 0, 0};
        for (std::uint32_t k = 0; k < t.count; ++k)
            acc += w[k] * p[k];
        *out++ = acc;
    }
}

// Scales the texture to cover `box`, centred: the aspect ratio is kept and the sides that
// overhang the box are cropped. Two passes, rows then columns, over the visible part only,
// each source row scaled across once and only while output rows still read it.
void DrawTexture(Canvas& canvas, Box box, const platform::Texture& texture, const AxisTaps& columns,
                 Scratch& scratch) {
    const int tw = texture.Width(), th = texture.Height();
    const std::uint8_t* pixels = texture.Pixels().data();
    const Box clipped = canvas.Clip(box);
    const double scale =
        std::max(static_cast<double>(box.Width()) / tw, static_cast<double>(box.Height()) / th);
    const double offsetY = (static_cast<double>(box.Height()) - th * scale) / 2;
    const long outW = clipped.x1 - clipped.x0, outH = clipped.y1 - clipped.y0;
    if (outW <= 0 || outH <= 0)
        return;
    const AxisTaps rows(clipped.y0 - box.y0, outH, scale, offsetY, th);
    std::uint32_t most = 0;  // the most source rows one output row reads
    for (const Taps& t : rows.taps)
        most = std::max(most, t.count);
    // The source columns the visible part reads.
    int colLo = tw, colHi = -1;
    for (const Taps& t : columns.taps) {
        colLo = std::min(colLo, t.first);
        colHi = std::max(colHi, t.first + static_cast<int>(t.count) - 1);
    }
    if (most == 0 || colHi < colLo)
        return;
    const std::size_t width = static_cast<std::size_t>(outW);
    scratch.source.resize(static_cast<std::size_t>(colHi - colLo + 1));
    scratch.across.resize(most * width);
    scratch.held.assign(most, -1);
    for (long y = 0; y < outH; ++y) {
        const Taps& t = rows.taps[static_cast<std::size_t>(y)];
        const float* w = &rows.weights[t.at];
        scratch.reads.clear();
        for (std::uint32_t k = 0; k < t.count; ++k) {
            const int sy = t.first + static_cast<int>(k);
            const std::size_t slot = static_cast<std::size_t>(sy) % most;
            Lanes* row = &scratch.across[slot * width];
            if (scratch.held[slot] != sy) {
                ScaleRow(pixels, tw, th, sy, columns, colLo, scratch, row);
                scratch.held[slot] = sy;
            }
            scratch.reads.push_back(row);
        }
        const Lanes* const* reads = scratch.reads.data();
        std::uint8_t* dst = canvas.At(clipped.x0, clipped.y0 + y);
        for (std::size_t x = 0; x < width; ++x, dst += 4) {
            Lanes acc = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < t.count; ++k)
                acc += w[k] * reads[k][x];
            std::uint8_t out[4];
            RoundToBytes(acc, out);
            if (out[3] == 0xff)
                std::memcpy(dst, out, sizeof out);
            else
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

// A label laid out once for all the bands that draw it.
struct LabelLayout {
    long tallest = -1;  // the band's most rows, at the largest size; -1 until known
    bool laidOut = false;
    std::string title, note;  // as shown, cut to fit
    int titlePx = 0, notePx = 0;
    long x = 0, noteX = 0, baseline = 0;
    Box strip{};
};

void LayOutLabel(Font& font, Box box, const std::string& title, const std::string& note,
                 LabelLayout& out) {
    const int nominal =
        static_cast<int>(std::clamp<long>(box.Height() / 9, kMinTextPixels, kMaxTitlePixels));
    const int smallest = std::max(kMinTextPixels, static_cast<int>(nominal * kMostShrink));
    int titlePx = nominal;
    auto notePx = [&] { return std::max(kMinTextPixels, static_cast<int>(titlePx * kNoteScale)); };
    auto gap = [&] { return title.empty() || note.empty() ? 0L : static_cast<long>(titlePx / 2); };
    auto width = [&] {
        return font.TextWidth(title, titlePx) + gap() + font.TextWidth(note, notePx());
    };
    const long room = std::max<long>(box.Width() - 8, 1);
    for (int attempt = 0; attempt < 3 && width() > room && titlePx > smallest; ++attempt) {
        titlePx =
            std::max(smallest, static_cast<int>(titlePx * static_cast<double>(room) / width()));
    }
    std::string shownTitle = font.Fit(title, titlePx, room);
    const long titleWidth = font.TextWidth(shownTitle, titlePx);
    std::string shownNote;
    if (shownTitle == title && !note.empty()) {
        const long left = title.empty() ? room : room - titleWidth - gap();
        // A note cut to a letter or two says nothing; it is left out instead.
        if (left >= 4L * notePx())
            shownNote = font.Fit(note, notePx(), left);
    }
    const long noteGap = shownTitle.empty() || shownNote.empty() ? 0 : gap();
    const long total = titleWidth + noteGap + font.TextWidth(shownNote, notePx());

    const long pad = std::max(2, titlePx / 4);
    const long band = font.LineHeight(titlePx) + pad;
    out.strip = {box.x0, std::max(box.y0, box.y1 - band), box.x1, box.y1};
    out.x = box.x0 + std::max<long>((box.Width() - total) / 2, 4);
    out.noteX = out.x + titleWidth + noteGap;
    out.baseline = out.strip.y0 + pad / 2 + font.Ascent(titlePx);
    out.titlePx = titlePx;
    out.notePx = notePx();
    out.title = std::move(shownTitle);
    out.note = std::move(shownNote);
    out.laidOut = true;
}

// The title large and the note (the slot's name) smaller beside it, centred in a dark band at
// the bottom of the slot. Both shrink a little to fit the slot's width, never below a legible
// size; what still does not fit is cut with an ellipsis, the note first. `layout` keeps what
// the bands of one picture share.
void DrawLabel(Canvas& canvas, Box box, const std::string& title, const std::string& note,
               LabelLayout& layout) {
    Font* font = Font::Preview();
    if (!font || (title.empty() && note.empty()))
        return;
    // The band is never taller than at the largest size: skip the layout when the rows being
    // drawn cannot meet it.
    if (layout.tallest < 0)
        layout.tallest = font->LineHeight(kMaxTitlePixels) + std::max(2, kMaxTitlePixels / 4);
    const Box reach = canvas.Clip({box.x0, box.y1 - layout.tallest, box.x1, box.y1});
    if (reach.y0 >= reach.y1 || reach.x0 >= reach.x1)
        return;
    if (!layout.laidOut)
        LayOutLabel(*font, box, title, note, layout);
    canvas.Fill(layout.strip, kLabelBand);
    const Box c = canvas.Clip(box);
    const Font::Clip clip{c.x0, c.y0, c.x1, c.y1};
    Image& image = canvas.Target();
    font->Draw(image, layout.x, layout.baseline, layout.title, layout.titlePx, kLabelText, clip);
    font->Draw(image, layout.noteX, layout.baseline, layout.note, layout.notePx,
               layout.title.empty() ? kLabelText : kLabelNote, clip);
}

// The weights of the slot's visible columns, the same in every band; null when the slot shows
// no texture or no column of it is on the picture.
std::unique_ptr<AxisTaps> ColumnTaps(const platform::ImageSlot& slot, Box box, int pictureWidth) {
    if (!UsableTexture(slot.texture.get()) || box.Width() <= 0 || box.Height() <= 0)
        return nullptr;
    const int tw = slot.texture->Width(), th = slot.texture->Height();
    const long x0 = std::max<long>(box.x0, 0), x1 = std::min<long>(box.x1, pictureWidth);
    if (x0 >= x1)
        return nullptr;
    const double scale =
        std::max(static_cast<double>(box.Width()) / tw, static_cast<double>(box.Height()) / th);
    const double offsetX = (static_cast<double>(box.Width()) - tw * scale) / 2;
    return std::make_unique<AxisTaps>(x0 - box.x0, x1 - x0, scale, offsetX, tw);
}

// The labels' font is one for the process and its size is set for each call: one label at a
// time is laid out and drawn, whichever picture or band it belongs to.
std::mutex labelMutex;

void DrawSlot(Canvas& canvas, const platform::ImageSlot& slot, Box box, const AxisTaps* columns,
              const SlotTitles& titles, LabelLayout& label, Scratch& scratch) {
    if (box.Width() <= 0 || box.Height() <= 0)
        return;
    const Box clipped = canvas.Clip(box);
    if (clipped.x0 >= clipped.x1 || clipped.y0 >= clipped.y1)
        return;
    const std::string& name = slot.Object().Name();
    if (columns) {
        DrawTexture(canvas, box, *slot.texture, *columns, scratch);
        const auto title = titles.find(name);
        std::lock_guard lock(labelMutex);
        DrawLabel(canvas, box, title == titles.end() ? std::string() : title->second, name, label);
    } else {
        DrawPlaceholder(canvas, box);
        std::lock_guard lock(labelMutex);
        DrawLabel(canvas, box, kPlaceholderTitle, name, label);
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

struct PanelBands::Slot {
    const platform::ImageSlot* slot = nullptr;
    Box box{};
    std::unique_ptr<AxisTaps> columns;  // null: drawn as a placeholder, or not on the picture
    // Laid out by the first band that meets the label, with labelMutex held.
    mutable LabelLayout label;
};

PanelBands::PanelBands(const platform::GameObject& panel, const Image& image) {
    std::vector<const platform::ImageSlot*> slots;
    CollectSlots(panel, slots);
    slots_.reserve(slots.size());
    for (const platform::ImageSlot* slot : slots) {
        Slot s;
        s.slot = slot;
        s.box = SlotBox(slot->Object().rect, panel.rect);
        s.columns = ColumnTaps(*slot, s.box, image.width);
        slots_.push_back(std::move(s));
    }
}

PanelBands::~PanelBands() = default;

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
                     long y0, long y1, const PanelBands* bands) {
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
    Canvas canvas(image, y0, y1);
    std::optional<PanelBands> once;
    if (!bands)
        bands = &once.emplace(panel, image);
    Scratch scratch;
    for (const PanelBands::Slot& s : bands->slots_) {
        // A slot without usable columns is a placeholder only when it has no texture.
        const bool placeholder = !UsableTexture(s.slot->texture.get());
        if (!placeholder && !s.columns)
            continue;
        DrawSlot(canvas, *s.slot, s.box, s.columns.get(), titles, s.label, scratch);
    }
}

Image RenderPanel(const platform::GameObject& panel, const SlotTitles& titles) {
    Image image = PanelCanvas(panel);
    RenderPanelRows(panel, titles, image, 0, image.height);
    return image;
}

}  // namespace xpromo::host
