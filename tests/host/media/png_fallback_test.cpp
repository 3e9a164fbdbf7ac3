// PNG files our own decoding path does not take: each is left to libspng, which decodes or
// refuses it as it did alone, with its own error text.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/media/png_files.h"
#include "xpromo/host/media/png_fast.h"
#include "xpromo/host/media/texture.h"

namespace xpromo {
namespace {

using mediatest::AssemblePng;
using mediatest::Bytes;
using mediatest::ChunksOf;
using mediatest::Ihdr;
using mediatest::kGrey;
using mediatest::kPalette;
using mediatest::kRgb;
using mediatest::kRgba;
using mediatest::Noise;
using mediatest::NoiseRows;
using mediatest::PlainPng;
using mediatest::Png;
using mediatest::PngChunk;
using mediatest::RowBytes;

// The chunk at `index` with one bit of its CRC flipped.
Bytes CrcFlipped(Bytes png, std::size_t index) {
    std::size_t at = 8;
    for (std::size_t i = 0;; ++i) {
        const std::size_t length = mediatest::LengthAt(png, at);
        if (i == index) {
            png[at + 8 + length + 3] ^= 1;
            return png;
        }
        at += 12 + length;
    }
}

// The plain RGB file the broken ones are made from: chunks IHDR, IDAT, IEND.
Bytes Good(std::size_t idats = 1) {
    return PlainPng(37, 23, kRgb, {4, 3, 2, 1, 0}, idats);
}

Bytes Edited(const std::function<void(std::vector<PngChunk>&)>& edit) {
    auto chunks = ChunksOf(Good());
    edit(chunks);
    return AssemblePng(chunks);
}

// 23 rows of 37 pixels of noise of the given depth and type, the header claiming `claimed` rows,
// `before` between the header and the data.
Bytes Variant(std::uint8_t depth, std::uint8_t colourType, std::uint32_t claimed = 23,
              const std::vector<PngChunk>& before = {}, std::vector<std::uint8_t> filters = {0}) {
    Noise noise;
    return Png(Ihdr(37, claimed, depth, colourType),
               NoiseRows(RowBytes(37, depth, colourType), 23, filters, noise), 1, before);
}

Bytes Interlaced() {
    // Adam7's passes: first column and row, then their steps.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int width = 37, height = 23;
    Noise noise;
    Bytes rows;
    for (const auto& p : passes) {
        const int w = (width - p[0] + p[2] - 1) / p[2], h = (height - p[1] + p[3] - 1) / p[3];
        const Bytes pass = NoiseRows(RowBytes(w, 8, kRgb), h, {4, 1}, noise);
        rows.insert(rows.end(), pass.begin(), pass.end());
    }
    return Png(Ihdr(width, height, 8, kRgb, 1), rows);
}

struct BrokenCase {
    const char* name;
    std::function<Bytes()> make;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

const BrokenCase kBroken[] = {
    {.name = "IhdrCrcWrong", .make = [] { return CrcFlipped(Good(), 0); }},
    {.name = "IdatCrcWrong", .make = [] { return CrcFlipped(Good(), 1); }},
    {.name = "FirstOfTwoIdatsCrcWrong", .make = [] { return CrcFlipped(Good(2), 1); }},
    {.name = "IendCrcWrong", .make = [] { return CrcFlipped(Good(), 2); }},
    {.name = "CutInIdat",
     .make =
         [] {
             Bytes png = Good();
             png.resize(33 + 8 + ChunksOf(png)[1].data.size() / 2);
             return png;
         }},
    {.name = "CutBeforeIend",
     .make =
         [] {
             Bytes png = Good();
             png.resize(png.size() - 12);
             return png;
         }},
    {.name = "BytesAfterIend",
     .make =
         [] {
             Bytes png = Good();
             png.insert(png.end(), {0, 0, 0, 0});
             return png;
         }},
    {.name = "StreamByteFlipped",
     .make = [] { return Edited([](auto& c) { c[1].data[c[1].data.size() / 2] ^= 0x10; }); }},
    {.name = "Adler32Wrong", .make = [] { return Edited([](auto& c) { c[1].data.back() ^= 1; }); }},
    {.name = "DataAfterTheStream",
     .make = [] { return Edited([](auto& c) {
                      c[1].data.insert(c[1].data.end(), {1, 2, 3});
                  }); }},
    {.name = "NoIdat", .make = [] { return Edited([](auto& c) { c.erase(c.begin() + 1); }); }},
    {.name = "IdatsApart",
     .make =
         [] {
             auto chunks = ChunksOf(Good(2));
             chunks.insert(chunks.begin() + 2, PngChunk{"tEXt", {'a', 0, 'b'}});
             return AssemblePng(chunks);
         }},
    {.name = "TrnsChunk",
     .make =
         [] {
             // The key is the first pixel's colour (its row is unfiltered), so that pixel turns
             // clear.
             Noise noise;
             const Bytes rows = NoiseRows(RowBytes(37, 8, kRgb), 23, {0}, noise);
             return Png(Ihdr(37, 23, 8, kRgb), rows, 1,
                        {{"tRNS", {0, rows[1], 0, rows[2], 0, rows[3]}}});
         }},
    {.name = "GammaChunk",
     .make =
         [] {
             return Variant(8, kRgb, 23, {{"gAMA", {0, 0, 0xB1, 0x8F}}}, {4, 2});
         }},
    {.name = "UnknownChunkBeforeIdat",
     .make =
         [] {
             return Variant(8, kRgba, 23, {{"teSt", {1, 2, 3}}});
         }},
    {.name = "SixteenBit", .make = [] { return Variant(16, kRgb); }},
    {.name = "Grey", .make = [] { return Variant(8, kGrey); }},
    {.name = "Palette",
     .make =
         [] {
             Noise noise;
             PngChunk palette{"PLTE", {}};
             for (int i = 0; i < 256 * 3; ++i)
                 palette.data.push_back(noise.Next());
             return Variant(8, kPalette, 23, {palette}, {1, 4});
         }},
    {.name = "Interlaced", .make = Interlaced},
    {.name = "UnknownFilterType",
     .make =
         [] {
             return Variant(8, kRgb, 23, {}, {2, 5});
         }},
    {.name = "StreamShortOfTheRows", .make = [] { return Variant(8, kRgb, 24); }},
    {.name = "StreamLongerThanTheRows", .make = [] { return Variant(8, kRgb, 22); }},
};

class NotPlainPng : public testing::TestWithParam<BrokenCase> {};

// The fast path leaves the file to libspng, so the answer, its error text and its pixels are
// libspng's.
void ExpectLibspngsAnswer(const Bytes& png) {
    std::string ours = "stale", theirs;
    const auto image = host::DecodeImage(png, &ours);
    const auto reference = host::DecodePngWithLibspng(png, &theirs);
    ASSERT_EQ(image.has_value(), reference.has_value()) << ours << " / " << theirs;
    EXPECT_EQ(ours, theirs);
    if (image) {
        EXPECT_EQ(image->width, reference->width);
        EXPECT_EQ(image->height, reference->height);
        EXPECT_TRUE(image->rgba == reference->rgba);
    }
}

TEST_P(NotPlainPng, IsLeftToLibspng) {
    const Bytes png = GetParam().make();
    EXPECT_FALSE(host::DecodePlainPng(png));
    ExpectLibspngsAnswer(png);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotPlainPng, testing::ValuesIn(kBroken),
                         [](const auto& i) { return std::string(i.param.name); });

// Any one byte of the stream changed (the chunk's CRC made right again): whatever libspng makes
// of it, DecodeImage makes the same.
TEST(NotPlainPng, NoChangedStreamByteMakesThePathsDiffer) {
    const auto chunks = ChunksOf(Good());
    for (std::size_t i = 0; i < chunks[1].data.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80}) {
            SCOPED_TRACE("stream byte " + std::to_string(i) + " ^ " + std::to_string(flip));
            auto edited = chunks;
            edited[1].data[i] ^= flip;
            ExpectLibspngsAnswer(AssemblePng(edited));
        }
    }
}

}  // namespace
}  // namespace xpromo
