// PNG decoding's own path for the plain file against libspng's: the same pixels, byte for byte,
// for every file it takes.
#include "xpromo/host/media/png_fast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/media/png_files.h"
#include "tests/host/media/sample_bytes.h"
#include "xpromo/host/media/texture.h"

namespace xpromo {
namespace {

using mediatest::AssemblePng;
using mediatest::Bytes;
using mediatest::ChunksOf;
using mediatest::kRgb;
using mediatest::kRgba;
using mediatest::PlainPng;
using mediatest::PngChunk;

// Both paths decode it, to the same pixels.
void ExpectSameAsLibspng(const Bytes& png) {
    std::string error;
    const auto reference = host::DecodePngWithLibspng(png, &error);
    ASSERT_TRUE(reference) << error;
    const auto fast = host::DecodePlainPng(png);
    ASSERT_TRUE(fast) << "the fast path left the file to libspng";
    EXPECT_EQ(fast->width, reference->width);
    EXPECT_EQ(fast->height, reference->height);
    ASSERT_EQ(fast->rgba.size(), reference->rgba.size());
    for (std::size_t i = 0; i < fast->rgba.size(); ++i) {
        ASSERT_EQ(fast->rgba[i], reference->rgba[i])
            << "pixel " << i / 4 << " channel " << i % 4 << " of " << fast->width << "x"
            << fast->height;
    }
}

struct PlainCase {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t colourType;
    std::vector<std::uint8_t> filters;
};

void PrintTo(const PlainCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<PlainCase> PlainCases() {
    struct Filters {
        const char* name;
        std::vector<std::uint8_t> types;
    };
    const Filters filters[] = {{"None", {0}},    {"Sub", {1}},   {"Up", {2}},
                               {"Average", {3}}, {"Paeth", {4}}, {"Mixed", {4, 3, 2, 1, 0, 4, 1}}};
    // One pixel wide, odd widths round the four-pixel steps of the RGB copy, one row.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1, 7}, {3, 5}, {5, 4}, {64, 1}, {37, 23}};
    std::vector<PlainCase> cases;
    for (std::uint8_t colour : {kRgb, kRgba}) {
        for (const Filters& f : filters) {
            for (const auto& [width, height] : sizes) {
                cases.push_back({std::string(colour == kRgb ? "Rgb" : "Rgba") + "_" + f.name + "_" +
                                     std::to_string(width) + "x" + std::to_string(height),
                                 width, height, colour, f.types});
            }
        }
    }
    return cases;
}

class PlainPngDecode : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainPngDecode, GivesLibspngsPixels) {
    const PlainCase& c = GetParam();
    ExpectSameAsLibspng(PlainPng(c.width, c.height, c.colourType, c.filters));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainPngDecode, testing::ValuesIn(PlainCases()),
                         [](const auto& i) { return i.param.name; });

host::Image Picture(int width, int height, bool opaque) {
    host::Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(x * 7 + y),
                                                 static_cast<std::uint8_t>(y * 3),
                                                 static_cast<std::uint8_t>((x ^ y) * 5),
                                                 static_cast<std::uint8_t>(opaque ? 255 : x + y)});
        }
    }
    return image;
}

// Files as encoders write them, the data in any number of IDAT chunks (one-byte and empty ones
// too), and a stream over the chunk size libspng is held to (which binds only other chunks).
TEST(PlainPngDecode, TakesRealFilesAndTheDataInAnyChunks) {
    ExpectSameAsLibspng(mediatest::ReadSample("moregames/images/1.png"));
    ExpectSameAsLibspng(host::EncodePng(Picture(61, 40, false)));
    ExpectSameAsLibspng(host::EncodePng(Picture(61, 40, true), host::PngEncoding::Fast));
    ExpectSameAsLibspng(PlainPng(37, 23, kRgba, {4, 3, 2, 1, 0}, 40));
    auto chunks = ChunksOf(PlainPng(37, 23, kRgb, {4, 1}));
    chunks.insert(chunks.begin() + 1, PngChunk{"IDAT", {}});
    chunks.insert(chunks.end() - 1, PngChunk{"IDAT", {}});
    ExpectSameAsLibspng(AssemblePng(chunks));
    const Bytes large = PlainPng(640, 480, kRgba, {0});  // noise does not compress
    ASSERT_GT(ChunksOf(large)[1].data.size(), std::size_t{1} << 20);
    ExpectSameAsLibspng(large);
}

}  // namespace
}  // namespace xpromo
