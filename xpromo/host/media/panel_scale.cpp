// A texture scaled to cover a slot of a panel's picture, band by band.
#include "xpromo/host/media/panel_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xpromo::host::panel {
namespace {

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

// What drawing a texture needs beyond the picture, for one band.
struct Scratch {
    std::vector<Lanes, UninitialisedAllocator<Lanes>> source;  // one source row, as floats
    // Source rows scaled across, held in turn: source row r in place r % held.size(), so the
    // rows one output row reads (a run no longer than `held`) are there at once.
    std::vector<Lanes, UninitialisedAllocator<Lanes>> across;
    std::vector<int> held;            // the source row in each place, -1 for none
    std::vector<const Lanes*> reads;  // one output row's source rows, in order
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
void DrawTexture(Canvas& canvas, Box box, const platform::Texture& texture,
                 const AxisTaps& columns) {
    Scratch scratch;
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
            const std::size_t place = static_cast<std::size_t>(sy) % most;
            Lanes* row = &scratch.across[place * width];
            if (scratch.held[place] != sy) {
                ScaleRow(pixels, tw, th, sy, columns, colLo, scratch, row);
                scratch.held[place] = sy;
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

}  // namespace

struct SlotScaler::Columns {
    AxisTaps taps;
};

std::unique_ptr<SlotScaler> SlotScaler::For(const platform::Texture& texture, Box box,
                                            int pictureWidth) {
    if (!UsableTexture(&texture) || box.Width() <= 0 || box.Height() <= 0)
        return nullptr;
    const int tw = texture.Width(), th = texture.Height();
    const long x0 = std::max<long>(box.x0, 0), x1 = std::min<long>(box.x1, pictureWidth);
    if (x0 >= x1)
        return nullptr;
    const double scale =
        std::max(static_cast<double>(box.Width()) / tw, static_cast<double>(box.Height()) / th);
    const double offsetX = (static_cast<double>(box.Width()) - tw * scale) / 2;
    return std::unique_ptr<SlotScaler>(new SlotScaler(
        std::make_unique<Columns>(Columns{AxisTaps(x0 - box.x0, x1 - x0, scale, offsetX, tw)})));
}

SlotScaler::SlotScaler(std::unique_ptr<Columns> columns) : columns_(std::move(columns)) {}
SlotScaler::~SlotScaler() = default;

void SlotScaler::Draw(Canvas& canvas, Box box, const platform::Texture& texture) const {
    DrawTexture(canvas, box, texture, columns_->taps);
}

bool UsableTexture(const platform::Texture* texture) {
    if (!texture)
        return false;
    const int w = texture->Width(), h = texture->Height();
    return w > 0 && h > 0 &&
           texture->Pixels().size() ==
               static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
}

}  // namespace xpromo::host::panel
