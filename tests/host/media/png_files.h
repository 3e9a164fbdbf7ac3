#pragma once
// PNG files put together chunk by chunk for the decoding tests, right or deliberately wrong, and
// rows of noise to fill them.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/media/sample_bytes.h"

namespace xpromo::mediatest {

// The chunk length at `at` of a file.
inline std::size_t LengthAt(const Bytes& png, std::size_t at) {
    return (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
           (std::size_t{png[at + 2]} << 8) | png[at + 3];
}

inline void PutBe32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct PngChunk {
    std::string type;
    Bytes data;
};

// The signature and the chunks, each with its right CRC.
inline Bytes AssemblePng(const std::vector<PngChunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        PutBe32(out, static_cast<std::uint32_t>(chunk.data.size()));
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        PutBe32(out, static_cast<std::uint32_t>(
                         crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
    }
    return out;
}

// The chunks of a well-formed file, CRCs dropped.
inline std::vector<PngChunk> ChunksOf(const Bytes& png) {
    std::vector<PngChunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = LengthAt(png, at);
        if (length > png.size() - at - 12)
            break;
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                          Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "not a well-formed file";
    return chunks;
}

inline PngChunk Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                     std::uint8_t colourType, std::uint8_t interlace = 0) {
    PngChunk chunk{"IHDR", {}};
    PutBe32(chunk.data, width);
    PutBe32(chunk.data, height);
    chunk.data.insert(chunk.data.end(), {depth, colourType, 0, 0, interlace});
    return chunk;
}

inline Bytes Deflate(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

inline constexpr std::uint8_t kGrey = 0, kRgb = 2, kPalette = 3, kRgba = 6;

// The same bytes on every run.
class Noise {
public:
    std::uint8_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_ = 12345;
};

inline std::size_t RowBytes(std::size_t width, std::size_t depth, std::uint8_t colourType) {
    const std::size_t channels = colourType == kRgb ? 3 : colourType == kRgba ? 4 : 1;
    return (width * channels * depth + 7) / 8;
}

// Rows of noise, row y after filter type filters[y % size]: whatever the bytes, unfiltering them
// has one right answer, so noise reaches every choice a filter makes (Paeth's three predictors,
// sums past 255).
inline Bytes NoiseRows(std::size_t rowBytes, std::size_t height,
                       const std::vector<std::uint8_t>& filters, Noise& noise) {
    Bytes rows;
    for (std::size_t y = 0; y < height; ++y) {
        rows.push_back(filters[y % filters.size()]);
        for (std::size_t i = 0; i < rowBytes; ++i)
            rows.push_back(noise.Next());
    }
    return rows;
}

// The header, `before` (chunks between it and the data), the rows' stream in `idats` chunks
// (the first ones of one byte each, the rest in the last), IEND.
inline Bytes Png(const PngChunk& ihdr, const Bytes& rows, std::size_t idats = 1,
                 const std::vector<PngChunk>& before = {}) {
    const Bytes stream = Deflate(rows);
    std::vector<PngChunk> chunks = {ihdr};
    chunks.insert(chunks.end(), before.begin(), before.end());
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < idats && at < stream.size(); ++i, ++at)
        chunks.push_back({"IDAT", Bytes(stream.begin() + at, stream.begin() + at + 1)});
    chunks.push_back({"IDAT", Bytes(stream.begin() + at, stream.end())});
    chunks.push_back({"IEND", {}});
    return AssemblePng(chunks);
}

inline Bytes PlainPng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType,
                      const std::vector<std::uint8_t>& filters, std::size_t idats = 1) {
    Noise noise;
    return Png(Ihdr(width, height, 8, colourType),
               NoiseRows(RowBytes(width, 8, colourType), height, filters, noise), idats);
}

}  // namespace xpromo::mediatest
