// PNG decoding of the plain file without libspng: libdeflate inflates the whole stream at once,
// then each row is unfiltered in place and written out as RGBA.
#include "xpromo/host/media/png_fast.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace xpromo::host {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The format's own bound on a chunk's length; libspng refuses longer ones.
constexpr std::uint32_t kMaxChunkLength = 0x7fffffff;

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct Chunk {
    const std::uint8_t* type = nullptr;  // 4 bytes
    std::span<const std::uint8_t> data;
};

// The chunk at `at`, which then moves past it; nullopt when it runs past the end, is longer
// than the format allows or its CRC is wrong.
std::optional<Chunk> ReadChunk(std::span<const std::uint8_t> bytes, std::size_t& at) {
    if (bytes.size() - at < 12)
        return std::nullopt;
    const std::uint32_t length = Be32(&bytes[at]);
    if (length > kMaxChunkLength || length > bytes.size() - at - 12)
        return std::nullopt;
    const std::uint8_t* type = &bytes[at + 4];
    if (libdeflate_crc32(0, type, std::size_t{length} + 4) != Be32(type + 4 + length))
        return std::nullopt;
    at += std::size_t{length} + 12;
    return Chunk{type, {type + 4, length}};
}

bool IsType(const Chunk& chunk, const char (&name)[5]) {
    return std::memcmp(chunk.type, name, 4) == 0;
}

// One pixel's channels, one a 16-bit lane (room for the sums of two bytes); the fourth lane of
// an RGB pixel is whatever byte follows it and is never stored.
using Lanes = std::int16_t __attribute__((vector_size(8)));
using LaneBytes = std::uint8_t __attribute__((vector_size(4)));

// Reads four bytes: the caller leaves one readable byte after an RGB row.
Lanes LoadPixel(const std::uint8_t* p) {
    LaneBytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return __builtin_convertvector(bytes, Lanes);
}

template <std::size_t Bpp>
void StorePixel(std::uint8_t* p, Lanes v) {
    const LaneBytes bytes = __builtin_convertvector(v, LaneBytes);  // modulo 256, as PNG adds
    std::memcpy(p, &bytes, Bpp);
}

Lanes Abs(Lanes v) {
    const Lanes sign = v >> 15;
    return (v ^ sign) - sign;
}

Lanes Select(Lanes mask, Lanes yes, Lanes no) {
    return (yes & mask) | (no & ~mask);
}

// The rows' filters, undone in place; `prior` is the row above, already unfiltered (zeros for
// the first). Up in blocks of 16 bytes, which the compiler turns into vector adds at -O2 too;
// the others take the pixel on the left, so they go a pixel at a time, its channels side by
// side.
void UnfilterUp(std::uint8_t* __restrict row, const std::uint8_t* __restrict prior, std::size_t n) {
    const std::size_t blocks = n / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < 16; ++k)
            row[16 * b + k] = static_cast<std::uint8_t>(row[16 * b + k] + prior[16 * b + k]);
    }
    for (std::size_t i = 16 * blocks; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

template <std::size_t Bpp>
void UnfilterSub(std::uint8_t* row, std::size_t n) {
    Lanes left{};
    for (std::size_t i = 0; i < n; i += Bpp) {
        left = (LoadPixel(row + i) + left) & 0xff;
        StorePixel<Bpp>(row + i, left);
    }
}

template <std::size_t Bpp>
void UnfilterAverage(std::uint8_t* __restrict row, const std::uint8_t* __restrict prior,
                     std::size_t n) {
    Lanes left{};
    for (std::size_t i = 0; i < n; i += Bpp) {
        left = (LoadPixel(row + i) + ((left + LoadPixel(prior + i)) >> 1)) & 0xff;
        StorePixel<Bpp>(row + i, left);
    }
}

// The predictor nearest to left + up - upper-left, ties to left, then up.
template <std::size_t Bpp>
void UnfilterPaeth(std::uint8_t* __restrict row, const std::uint8_t* __restrict prior,
                   std::size_t n) {
    Lanes left{}, upperLeft{};  // none for the first pixel, whose predictor is then the one above
    for (std::size_t i = 0; i < n; i += Bpp) {
        const Lanes up = LoadPixel(prior + i);
        const Lanes pa = Abs(up - upperLeft), pb = Abs(left - upperLeft);
        const Lanes pc = Abs(up - upperLeft + left - upperLeft);
        const Lanes nearest =
            Select((pa <= pb) & (pa <= pc), left, Select(pb <= pc, up, upperLeft));
        left = (LoadPixel(row + i) + nearest) & 0xff;
        StorePixel<Bpp>(row + i, left);
        upperLeft = up;
    }
}

// False for a filter type the format does not have.
template <std::size_t Bpp>
bool Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n) {
    switch (filter) {
        case 0:  // None
            return true;
        case 1:
            UnfilterSub<Bpp>(row, n);
            return true;
        case 2:
            UnfilterUp(row, prior, n);
            return true;
        case 3:
            UnfilterAverage<Bpp>(row, prior, n);
            return true;
        case 4:
            UnfilterPaeth<Bpp>(row, prior, n);
            return true;
        default:
            return false;
    }
}

// One unfiltered row of `width` RGB pixels out as RGBA, opaque.
void RgbToRgba(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t width) {
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels from twelve bytes, shifted into place in two 64-bit words.
        constexpr std::uint64_t kOpaque = 0xff000000ff000000u;
        for (; x + 4 <= width; x += 4) {
            std::uint64_t low;
            std::uint32_t high;
            std::memcpy(&low, in + 3 * x, 8);
            std::memcpy(&high, in + 3 * x + 8, 4);
            const std::uint64_t first = (low & 0xffffff) | ((low << 8) & 0xffffff00000000u);
            const std::uint64_t second = ((low >> 48) | (std::uint64_t{high} << 16)) & 0xffffff;
            const std::uint64_t pair = second | ((std::uint64_t{high} >> 8) << 32);
            const std::uint64_t words[2] = {first | kOpaque, pair | kOpaque};
            std::memcpy(out + 4 * x, words, 16);
        }
    }
    for (; x < width; ++x) {
        out[4 * x] = in[3 * x];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x + 2];
        out[4 * x + 3] = 0xff;
    }
}

// Rows as inflated (a filter type byte, then the row) out as RGBA pixels, in the one buffer
// that holds both: the rows at its end for RGB (three bytes and a fourth for each pixel, so the
// pixels written out reach the rows only where they have been read) and at its start for RGBA
// (the pixels one byte a row behind), with one readable byte after them for LoadPixel. False
// at an unknown filter type. Out of line: inlined into the parser, whose many early returns
// make the compiler guess the loops cold, they were left unvectorised.
template <std::size_t Bpp>
[[gnu::noinline]] bool UnfilterRows(std::uint8_t* rows, std::size_t width, std::size_t height,
                                    std::uint8_t* out) {
    const std::size_t rowBytes = width * Bpp;
    // The row above as unfiltered, zeros above the first. RGBA takes it back from the pixels;
    // an RGB row is kept here, as its pixels overwrite it.
    std::vector<std::uint8_t> kept(rowBytes + 1, 0);
    const std::uint8_t* prior = kept.data();
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = rows + y * (rowBytes + 1) + 1;
        if (!Unfilter<Bpp>(row[-1], row, prior, rowBytes))
            return false;
        std::uint8_t* outRow = out + y * width * 4;
        if constexpr (Bpp == 4) {
            std::memmove(outRow, row, rowBytes);
            prior = outRow;
        } else {
            std::memcpy(kept.data(), row, rowBytes);
            RgbToRgba(kept.data(), outRow, width);
        }
    }
    return true;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::optional<Image> DecodePlainPng(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    std::size_t at = sizeof kSignature;
    const auto ihdr = ReadChunk(bytes, at);
    if (!ihdr || !IsType(*ihdr, "IHDR") || ihdr->data.size() != 13)
        return std::nullopt;
    const std::uint8_t* header = ihdr->data.data();
    const std::uint32_t width = Be32(header), height = Be32(header + 4);
    // Sizes out of bounds go to libspng, which refuses them with the limits' own message.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        std::int64_t{width} * height > kMaxImagePixels)
        return std::nullopt;
    // 8 bits a channel, RGB or RGBA; the one compression and filter method; not interlaced.
    const std::uint8_t depth = header[8], colour = header[9];
    if (depth != 8 || (colour != 2 && colour != 6) || header[10] != 0 || header[11] != 0 ||
        header[12] != 0)
        return std::nullopt;
    const std::size_t bpp = colour == 6 ? 4 : 3;

    // Consecutive IDATs, then IEND closing the file.
    std::vector<std::span<const std::uint8_t>> idats;
    std::optional<Chunk> chunk;
    while ((chunk = ReadChunk(bytes, at)) && IsType(*chunk, "IDAT"))
        idats.push_back(chunk->data);
    if (idats.empty() || !chunk || !IsType(*chunk, "IEND") || !chunk->data.empty() ||
        at != bytes.size())
        return std::nullopt;

    // One chunk, the usual case, is inflated where it lies; several are joined first.
    std::span<const std::uint8_t> stream = idats.front();
    std::vector<std::uint8_t> joined;
    if (idats.size() > 1) {
        for (const auto& data : idats)
            joined.insert(joined.end(), data.begin(), data.end());
        stream = joined;
    }
    const std::size_t rowsSize = std::size_t{height} * (1 + std::size_t{width} * bpp);
    const std::size_t pixelsSize = std::size_t{width} * height * 4;
    // One a decode: it is a plain allocation (under a microsecond), nothing to set up.
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater)
        return std::nullopt;
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.resize(std::max(rowsSize, pixelsSize) + 1);
    std::uint8_t* rows = image.rgba.data() + (pixelsSize - std::min(rowsSize, pixelsSize));
    rows[rowsSize] = 0;
    // No size out: the stream must inflate to exactly the rows (its Adler-32 checked), and
    // take up the whole of the IDAT data. libdeflate is a little more lenient than zlib, which
    // libspng inflates with, on streams no encoder writes (more than 286 length or 30 distance
    // codes, a code-length code that does not add up): those decode here where libspng refuses.
    std::size_t consumed = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), rows, rowsSize,
                                      &consumed, nullptr) != LIBDEFLATE_SUCCESS ||
        consumed != stream.size())
        return std::nullopt;
    const bool unfiltered = bpp == 4 ? UnfilterRows<4>(rows, width, height, image.rgba.data())
                                     : UnfilterRows<3>(rows, width, height, image.rgba.data());
    if (!unfiltered)
        return std::nullopt;
    image.rgba.resize(pixelsSize);
    return image;
}

}  // namespace xpromo::host
