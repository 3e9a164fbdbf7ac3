/*
 * Checks that JPEG and PNG bytes decode to RGBA pixels, that pixels encode to PNG and come back
 * unchanged, and that a texture keeps its picture when a load fails. The helpers build the inputs:
 * sample files cut short, solid pictures encoded on the spot, and headers claiming a size their
 * data does not back. The tests hand these bytes to the decoder and look at the returned optional
 * before reading its pixels, and the table test also checks the error text. JPEG inputs are made
 * with TurboJPEG directly, while PNG ones come from the host's own encoder or are assembled chunk
 * by chunk.
 */
#include "xpromo/host/media/texture.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/media/png_files.h"
#include "tests/host/media/sample_bytes.h"

namespace xpromo {
namespace {

using mediatest::Bytes;
using mediatest::ReadSample;

// Takes the bytes by value, so the caller's file stays whole for the next case. The min matters
// because resize would otherwise pad a short input with zeros instead of leaving it alone.
Bytes Truncated(Bytes bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

host::Image Solid(int width, int height, std::array<std::uint8_t, 4> rgba) {
    host::Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    return image;
}

// TurboJPEG allocates the output because the pointer starts null, so the bytes are copied into a
// vector before tjFree releases them. The pitch of 0 means tightly packed rows. Quality 95 without
// chroma subsampling keeps colours close enough for the tests that compare them. JPEG has no
// alpha, so that channel of the input is lost.
Bytes EncodeJpeg(const host::Image& image) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, image.rgba.data(), image.width, 0, image.height, TJPF_RGBA, &out,
                               &size, TJSAMP_444, 95, 0);
    tjDestroy(tj);
    EXPECT_EQ(rc, 0);
    Bytes bytes(out, out + size);
    tjFree(out);
    return bytes;
}

// A real JPEG whose frame header is rewritten to claim another size.
Bytes JpegClaiming(int width, int height) {
    Bytes bytes = EncodeJpeg(Solid(8, 8, {10, 20, 30, 255}));
    // The bound leaves room for the farthest write, at i + 8.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // baseline frame: len(2) prec(1) h w
            // Both sizes are big-endian 16-bit values, height first. A width of 5000 is 0x1388,
            // stored as 0x13 then 0x88. The compressed data still describes 8x8 pixels, so only
            // the claimed size differs from a good file.
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// Signature and a well-formed IHDR (with a correct CRC), nothing else: only the header can
// refuse it.
Bytes PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    return mediatest::AssemblePng({mediatest::Ihdr(width, height, 8, 6)});  // 8-bit RGBA
}

// One row of the table. The sizes are compared only when ok is true, and errorHas, a part of the
// expected message, only when it is false.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    bool ok;
    int width = 0;
    int height = 0;
    const char* errorHas = "";
};

TEST(DecodeImage, TableOfInputs) {
    const Bytes jpeg = ReadSample("moregames/images/0.jpg");
    const Bytes png = ReadSample("moregames/images/1.png");
    const Bytes garbage = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0xFF};
    // The size cases sit on both sides of the limit: 4096 on each side must decode, while a single
    // side of 4097 is refused however few pixels the picture has.
    const std::vector<DecodeCase> cases = {
        {"sample JPEG", jpeg, true, 1024, 576},
        {"sample PNG", png, true, 1024, 576},
        {"JPEG cut in half", Truncated(jpeg, jpeg.size() / 2), false, 0, 0, "JPEG"},
        {"JPEG cut after its header", Truncated(jpeg, 700), false, 0, 0, "JPEG"},
        {"JPEG of only its magic", Bytes{0xFF, 0xD8, 0xFF}, false, 0, 0, "JPEG"},
        {"PNG cut in half", Truncated(png, png.size() / 2), false, 0, 0, "PNG"},
        {"PNG of only its signature", Truncated(png, 8), false, 0, 0, "PNG"},
        {"garbage", garbage, false, 0, 0, "neither JPEG nor PNG"},
        {"empty", Bytes{}, false, 0, 0, "empty"},
        {"PNG claiming 100000x100000", PngHeaderClaiming(100000, 100000), false, 0, 0,
         "over the limit"},
        // The limit is 4096 a side, as its message says, so the largest square decodes.
        {"PNG of 4096x4096", host::EncodePng(Solid(4096, 4096, {1, 2, 3, 255})), true, 4096, 4096,
         ""},
        {"PNG of 4097x1", PngHeaderClaiming(4097, 1), false, 0, 0, "over the limit"},
        {"PNG claiming 0x10", PngHeaderClaiming(0, 10), false, 0, 0, "PNG"},
        {"JPEG claiming 5000x16", JpegClaiming(5000, 16), false, 0, 0, "over the limit"},
        {"JPEG of 4096x4096", EncodeJpeg(Solid(4096, 4096, {1, 2, 3, 255})), true, 4096, 4096, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty so that a successful decode has to clear the string, and a failed one
        // has to put its own message there.
        std::string error = "stale text from an earlier call";
        const auto image = host::DecodeImage(c.bytes, &error);
        // Must come before the image is dereferenced: on a mismatch ASSERT leaves the test, so the
        // remaining rows do not run either.
        ASSERT_EQ(image.has_value(), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(image->width, c.width);
            EXPECT_EQ(image->height, c.height);
            EXPECT_EQ(image->rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
        }
    }
}

// The JPEG decoder is kept from call to call: a failed decode must not spoil the next one.
TEST(DecodeImage, AJpegAfterFailedDecodesComesOutTheSame) {
    const Bytes jpeg = ReadSample("moregames/images/0.jpg");
    // Decoded before the bad inputs, to serve as the reference for the decode after them.
    const auto first = host::DecodeImage(jpeg);
    ASSERT_TRUE(first);
    for (const Bytes& bad : {Truncated(jpeg, jpeg.size() / 2), Truncated(jpeg, 700),
                             JpegClaiming(5000, 16), Bytes{0xFF, 0xD8, 0xFF},
                             // An unknown marker once left the decoder refusing every later file.
                             Bytes{0xFF, 0xD8, 0xFF, ' ', 'n', 'o', 't'}})
        EXPECT_FALSE(host::DecodeImage(bad));
    const auto again = host::DecodeImage(jpeg);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->rgba == first->rgba);
}

TEST(DecodeImage, JpegComesOutAsRgbaInChannelOrder) {
    const auto image = host::DecodeImage(EncodeJpeg(Solid(16, 16, {250, 20, 40, 255})));
    ASSERT_TRUE(image);
    // The pixel at row 5, column 7, which starts at byte (5 * 16 + 7) * 4 = 348. Red 250 and blue
    // 40 lie far apart, so swapped channels would fail. The tolerance of 4 allows for lossy
    // compression, but alpha must be exactly 255 because the decoder fills it in.
    const std::uint8_t* p = &image->rgba[(5 * 16 + 7) * 4];
    EXPECT_NEAR(p[0], 250, 4);
    EXPECT_NEAR(p[1], 20, 4);
    EXPECT_NEAR(p[2], 40, 4);
    EXPECT_EQ(p[3], 255);
}

TEST(EncodePng, RoundTripKeepsEveryPixelAndAlpha) {
    host::Image image{3, 2, {}};
    // Alpha runs from 0 to 250 in steps of 50. Pixel 0 is fully transparent yet has green 255, so
    // an encoder that cleared or premultiplied hidden colours would be caught.
    for (int i = 0; i < 6; ++i) {
        image.rgba.insert(image.rgba.end(),
                          {static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 50)});
    }
    const Bytes png = host::EncodePng(image);
    EXPECT_EQ(host::SniffImageFormat(png), host::ImageFormat::Png);
    const auto back = host::DecodeImage(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->rgba, image.rgba);
}

// The fast setting drops the alpha channel only when every pixel is opaque; either way the
// pixels come back as they went in. A single see-through pixel in the last row must be kept.
TEST(EncodePng, TheFastSettingKeepsEveryPixelAndWritesRgbOnlyWhenOpaque) {
    struct Case {
        const char* name;
        bool seeThroughLast;
        std::uint8_t colourType;  // the header's: 2 RGB, 6 RGBA
    };
    for (const Case& c : {Case{"opaque", false, 2}, Case{"one see-through pixel", true, 6}}) {
        host::Image image{37, 23, {}};
        // Every pixel starts opaque, and the colours vary from pixel to pixel, with red wrapping
        // past 255: pixel 20 gives 260, stored as 4.
        for (int i = 0; i < image.width * image.height; ++i) {
            image.rgba.insert(image.rgba.end(),
                              {static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i / 7),
                               static_cast<std::uint8_t>(255 - i % 251), 255});
        }
        // The last byte is the alpha of the last pixel, so a scan for transparency that stopped
        // early would miss it.
        if (c.seeThroughLast)
            image.rgba.back() = 128;
        const Bytes png = host::EncodePng(image, host::PngEncoding::Fast);
        // Guards the read of byte 25, the colour type: 16 bytes come before the IHDR data, then
        // width and height take 8 and the bit depth 1.
        ASSERT_GT(png.size(), 26u) << c.name;
        EXPECT_EQ(png[25], c.colourType) << c.name;  // IHDR: signature 8, length 4, type 4, ...
        const auto back = host::DecodeImage(png);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->rgba, image.rgba) << c.name;
    }
}

TEST(EncodePng, RefusesPixelsThatDoNotMatchTheSize) {
    // A 4x4 picture needs 64 bytes of RGBA, and this one has 10. Both encodings must refuse it, as
    // they must an image left at its defaults.
    host::Image bad{4, 4, host::PixelBuffer(10)};
    for (auto encoding : {host::PngEncoding::Small, host::PngEncoding::Fast}) {
        EXPECT_THROW(host::EncodePng(bad, encoding), std::runtime_error);
        EXPECT_THROW(host::EncodePng(host::Image{}, encoding), std::runtime_error);
    }
}

TEST(RgbaTexture, StartsOpaqueWhiteAndKeepsItsStateWhenADecodeFails) {
    host::RgbaTextureFactory factory;
    auto texture = factory.Create(2, 2);
    ASSERT_EQ(texture->Width(), 2);
    ASSERT_EQ(texture->Height(), 2);
    // Four pixels of four bytes each make the 16 bytes of 0xFF, which is opaque white.
    EXPECT_EQ(Bytes(texture->Pixels().begin(), texture->Pixels().end()), Bytes(16, 0xFF));

    const Bytes jpeg = ReadSample("moregames/images/0.jpg");
    EXPECT_FALSE(texture->LoadImage(Truncated(jpeg, jpeg.size() / 2)));
    EXPECT_EQ(texture->Width(), 2);
    EXPECT_EQ(Bytes(texture->Pixels().begin(), texture->Pixels().end()), Bytes(16, 0xFF));

    ASSERT_TRUE(texture->LoadImage(ReadSample("moregames/images/1.png")));
    EXPECT_EQ(texture->Width(), 1024);
    EXPECT_EQ(texture->Height(), 576);
    // A copy of the pixels, so the comparison after the failed loads does not depend on the
    // texture's own storage.
    const Bytes loaded(texture->Pixels().begin(), texture->Pixels().end());

    // After a successful load, the picture to keep is the loaded one, not the initial white. An
    // oversized header and empty input must both leave its size and pixels alone.
    EXPECT_FALSE(texture->LoadImage(PngHeaderClaiming(100000, 100000)));
    EXPECT_FALSE(texture->LoadImage({}));
    EXPECT_EQ(texture->Width(), 1024);
    EXPECT_EQ(Bytes(texture->Pixels().begin(), texture->Pixels().end()), loaded);
}

}  // namespace
}  // namespace xpromo
