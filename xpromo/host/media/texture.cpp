/*
 * Turns JPEG and PNG bytes into RGBA pixels, writes pixels back out as PNG, and keeps them as
 * textures. A picture's leading bytes choose its decoder; a PNG goes to the plain-file decoder
 * first and to libspng only when that one declines. Declared sizes are checked against the shared
 * limits before pixels are allocated, in the decoders here and in the texture constructor.
 * Decoding failures come back as nullopt with an optional message, while encoding failures throw.
 * The one state kept between calls is a JPEG handle per thread; libspng contexts live for a single
 * call.
 */
#include "xpromo/host/media/texture.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "xpromo/host/media/decode_batch.h"
#include "xpromo/host/media/png_fast.h"

namespace xpromo::host {
namespace {

void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// Checked before any pixel buffer exists, so a hostile header costs nothing.
bool SizeAllowed(const char* format, std::int64_t width, std::int64_t height, std::string* error) {
    // The sides are bounded before they are multiplied, so the product is formed only from two
    // positive values within the side limit. A size such as 0x5 gets the "no pixels" message
    // rather than the one about limits.
    const bool empty = width <= 0 || height <= 0;
    if (!empty && width <= kMaxImageSide && height <= kMaxImageSide &&
        width * height <= kMaxImagePixels)
        return true;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (empty) {
        SetError(error, std::string(format) + " image of " + size + " has no pixels");
    } else {
        SetError(error, std::string(format) + " image of " + size + " is over the limit of " +
                            std::to_string(kMaxImageSide) + " per side and " +
                            std::to_string(kMaxImagePixels) + " pixels");
    }
    return false;
}

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

std::optional<Image> DecodeJpeg(std::span<const std::uint8_t> bytes, std::string* error) {
    // A handle allocates the decoder's state, so each thread keeps one instead of starting one
    // an image. A failed header read can leave it refusing every later file, so a failure
    // replaces it.
    thread_local std::unique_ptr<void, TjDeleter> tj;
    if (!tj)
        tj.reset(tjInitDecompress());
    if (!tj) {
        SetError(error, "JPEG decoder could not start");
        return std::nullopt;
    }
    // The API takes a non-const pointer but does not write through it.
    auto* data = const_cast<unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsamp, &colorspace) != 0) {
        // The message is copied into a string first, because the text belongs to the handle that
        // the reset destroys.
        SetError(error, std::string("JPEG header: ") + tjGetErrorStr2(tj.get()));
        tj.reset();
        return std::nullopt;
    }
    // A refusal here keeps the thread's handle: the header was read without error, so the decoder
    // is still usable for the next file.
    if (!SizeAllowed("JPEG", width, height, error))
        return std::nullopt;

    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // A truncated file only raises a warning in the decoder; stop on it so it counts as broken.
    // Limiting scans keeps a crafted progressive file from spinning for minutes.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    // A pitch of 0 means rows packed without padding, width * 4 bytes each, which is the layout
    // the buffer was sized for. JPEG has no alpha, so TJPF_RGBA fills that channel with 255.
    if (tjDecompress2(tj.get(), data, size, image.rgba.data(), width, 0, height, TJPF_RGBA,
                      flags) != 0) {
        SetError(error, std::string("JPEG data: ") + tjGetErrorStr2(tj.get()));
        tj.reset();
        return std::nullopt;
    }
    return image;
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngDeleter>;

}  // namespace

std::optional<Image> DecodePngWithLibspng(std::span<const std::uint8_t> bytes, std::string* error) {
    SpngPtr ctx(spng_ctx_new(0));
    if (!ctx) {
        SetError(error, "PNG decoder could not start");
        return std::nullopt;
    }
    // Returns nullopt itself, so that a failing step can set the message and leave in one
    // statement.
    auto fail = [&](const char* what, int rc) {
        SetError(error, std::string("PNG ") + what + ": " + spng_strerror(rc));
        return std::nullopt;
    };
    // Each setup step runs only if the ones before it gave 0, so `rc` holds the first failure. The
    // limits go in before the header is read, so that they apply to it.
    int rc = spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
    if (rc == 0)
        rc = spng_set_chunk_limits(ctx.get(), 1u << 20, 4u << 20);
    // The context reads from the caller's memory, so `bytes` has to outlive the decoding.
    if (rc == 0)
        rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (rc != 0)
        return fail("setup", rc);

    spng_ihdr ihdr{};
    rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH ||
        rc == SPNG_EUSER_HEIGHT) {
        // The limits refused it; read the declared size straight from the header for the message.
        if (bytes.size() >= 24) {
            // Width and height are big-endian at offsets 16 and 20, after the 8-byte signature and
            // IHDR's 4-byte length and 4-byte type, hence the 24 bytes needed. Widening to 64 bits
            // before the shift keeps a top byte of 0x80 or more positive; 00 01 00 00 gives 65536.
            auto be32 = [&](std::size_t at) {
                return (std::int64_t{bytes[at]} << 24) | (std::int64_t{bytes[at + 1]} << 16) |
                       (std::int64_t{bytes[at + 2]} << 8) | std::int64_t{bytes[at + 3]};
            };
            // If our own limits would accept the size, no message has been set, and control falls
            // through to the general header failure below.
            if (!SizeAllowed("PNG", be32(16), be32(20), error))
                return std::nullopt;
        }
    }
    if (rc != 0)
        return fail("header", rc);
    // libspng was given only the limit per side; this adds the limit on total pixels, and makes
    // the casts to int below fit.
    if (!SizeAllowed("PNG", ihdr.width, ihdr.height, error))
        return std::nullopt;

    std::size_t outSize = 0;
    rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &outSize);
    if (rc != 0)
        return fail("size", rc);
    Image image;
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    // The rest of the program takes rgba to be exactly width * height * 4 bytes, so a decoder that
    // disagrees is refused before the buffer is allocated.
    if (outSize != static_cast<std::size_t>(image.width) * image.height * 4) {
        SetError(error, "PNG decoder reported an unexpected image size");
        return std::nullopt;
    }
    image.rgba.resize(outSize);
    // SPNG_DECODE_TRNS turns a tRNS chunk's transparency into alpha; without it such pictures
    // would come out opaque.
    rc = spng_decode_image(ctx.get(), image.rgba.data(), outSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (rc != 0)
        return fail("data", rc);
    return image;
}

// Each length test comes before the bytes are read, so empty or very short input is Unknown.
ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) {
        return ImageFormat::Png;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
        return ImageFormat::Jpeg;
    }
    return ImageFormat::Unknown;
}

std::optional<Image> DecodeImage(std::span<const std::uint8_t> bytes, std::string* error) {
    // Cleared first, so a string reused from an earlier failure is empty after a success.
    if (error)
        error->clear();
    switch (SniffImageFormat(bytes)) {
        case ImageFormat::Jpeg:
            return DecodeJpeg(bytes, error);
        case ImageFormat::Png:
            // nullopt here is no verdict on the file, only that it is not the plain kind, so no
            // message is set; libspng then decides and explains.
            if (auto image = DecodePlainPng(bytes))
                return image;
            return DecodePngWithLibspng(bytes, error);
        case ImageFormat::Unknown:
            break;
    }
    SetError(error, bytes.empty() ? "image is empty" : "image is neither JPEG nor PNG");
    return std::nullopt;
}

namespace {

// Feeds the picture to a progressive encoder one RGB row at a time. Returns 1 without finishing
// at the first pixel that is not opaque.
int EncodeRgbRows(spng_ctx* ctx, int width, int height,
                  const std::function<const std::uint8_t*(int)>& source) {
    // A progressive start passes no pixels; it only readies the encoder for the rows. FINALIZE has
    // it close the PNG after the last one.
    int rc = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(w * 3);
    for (int y = 0; rc == 0 && y < height; ++y) {
        // The row must offer width * 4 readable bytes. It is copied and encoded before the next is
        // asked for, so the source may reuse one buffer for every row.
        const std::uint8_t* in = source(y);
        std::uint8_t* out = row.data();
        std::uint8_t alpha = 0xff;
        for (std::size_t x = 0; x < w; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // The AND stays 0xff only while every alpha in the row is 0xff: one pixel of 0xfe
            // leaves a bit cleared for good. One test after the loop then serves the whole row,
            // before it is encoded.
            alpha &= in[3];
        }
        if (alpha != 0xff)
            return 1;
        rc = spng_encode_row(ctx, row.data(), row.size());
    }
    // The encoder reports the end of the image with SPNG_EOI once the last row is in, which is
    // success here.
    return rc == SPNG_EOI ? 0 : rc;
}

// One encoding of a width x height picture; with `rows` the fast RGB form from those rows
// (nullopt when a pixel is not opaque), else RGBA from `image`.
std::optional<std::vector<std::uint8_t>> Encode(
    int width, int height, bool fast, const Image* image,
    const std::function<const std::uint8_t*(int)>* rows) {
    SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        throw std::runtime_error("EncodePng: encoder could not start");
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    // SPNG_FMT_PNG takes input pixels in the very layout IHDR declares: three bytes a pixel for
    // the rows, four for `image`.
    ihdr.color_type = rows ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // The fast form trades file size for speed: one fixed filter instead of choosing per row, and
    // the lowest compressing level.
    if (rc == 0 && fast)
        rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    if (rc == 0 && fast)
        rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (rc == 0)
        rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0 && rows) {
        rc = EncodeRgbRows(ctx.get(), width, height, *rows);
        if (rc == 1)
            return std::nullopt;
    } else if (rc == 0) {
        // `image` is read only on this path; callers that give `rows` pass it as null.
        rc = spng_encode_image(ctx.get(), image->rgba.data(), image->rgba.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    }
    if (rc != 0)
        throw std::runtime_error(std::string("EncodePng: ") + spng_strerror(rc));
    std::size_t size = 0;
    int getRc = 0;
    // libspng hands over ownership of the finished buffer, to be released with free. The bytes are
    // copied into the vector, and the buffer goes on return or on a throw.
    std::unique_ptr<void, decltype(&std::free)> buffer(
        spng_get_png_buffer(ctx.get(), &size, &getRc), &std::free);
    if (!buffer || getRc != 0) {
        throw std::runtime_error(std::string("EncodePng: ") + spng_strerror(getRc));
    }
    const auto* first = static_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(first, first + size);
}

}  // namespace

// Rows are asked for from the top down, and no more after the first that is not opaque, when the
// result is nullopt. The callback is used only during the call.
std::optional<std::vector<std::uint8_t>> EncodeOpaquePngRows(
    int width, int height, const std::function<const std::uint8_t*(int)>& row) {
    if (width <= 0 || height <= 0) {
        throw std::runtime_error("EncodePng: image of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    }
    return Encode(width, height, true, nullptr, &row);
}

std::vector<std::uint8_t> EncodePng(const Image& image, PngEncoding encoding) {
    // The encoder reads whole rows by these dimensions, so pixels that do not match them are
    // refused up front.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        throw std::runtime_error("EncodePng: image of " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + " has " +
                                 std::to_string(image.rgba.size()) + " bytes of pixels");
    }
    const bool fast = encoding == PngEncoding::Fast;
    if (fast) {
        const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
        const std::function<const std::uint8_t*(int)> rows = [&](int y) {
            return image.rgba.data() + static_cast<std::size_t>(y) * stride;
        };
        // The first try drops alpha, which loses nothing when all pixels are opaque. Otherwise it
        // gives nullopt and the picture is encoded again below as RGBA, still with the fast
        // settings.
        if (auto png = Encode(image.width, image.height, true, nullptr, &rows))
            return std::move(*png);
    }
    // The dereference holds because Encode gives nullopt only when encoding from rows; without
    // them it returns a PNG or throws.
    return *Encode(image.width, image.height, fast, &image, nullptr);
}

RgbaTexture::RgbaTexture(int width, int height) {
    // Unlike the decoders, this accepts a side of 0, which gives a texture with no pixels.
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide ||
        std::int64_t{width} * height > kMaxImagePixels) {
        throw std::invalid_argument("RgbaTexture: size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is negative or over the limit");
    }
    image_.width = width;
    image_.height = height;
    // Every byte is 0xff, so a new texture is opaque white until an image is loaded.
    image_.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                       0xff);
}

bool RgbaTexture::LoadImage(std::span<const std::uint8_t> bytes) {
    auto decoded = DecodeImage(bytes);
    if (!decoded)
        return false;
    // The decoded image brings its own width and height, so loading can change the texture's size.
    image_ = std::move(*decoded);
    return true;
}

std::shared_ptr<platform::Texture> RgbaTextureFactory::Create(int width, int height) {
    return std::make_shared<RgbaTexture>(width, height);
}

std::vector<bool> RgbaTextureFactory::LoadImages(
    std::span<platform::Texture* const> textures,
    std::span<const std::span<const std::uint8_t>> images) {
    CheckBatch(textures, images);
    constexpr std::size_t kNotOurs = SIZE_MAX;
    // Maps each texture to its place in the batch. For ours, another kind, ours it becomes 0,
    // kNotOurs, 1, and the batch holds images 0 and 2.
    std::vector<std::size_t> batchIndex(textures.size(), kNotOurs);
    std::vector<std::span<const std::uint8_t>> batch;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        if (dynamic_cast<RgbaTexture*>(textures[i])) {
            batchIndex[i] = batch.size();
            batch.push_back(images[i]);
        }
    }
    std::vector<std::optional<Image>> decoded = DecodeImages(batch);
    std::vector<bool> loaded;
    loaded.reserve(textures.size());
    for (std::size_t i = 0; i < textures.size(); ++i) {
        if (batchIndex[i] == kNotOurs) {
            // Textures of another kind load their own image, one at a time, once the batch is
            // decoded.
            loaded.push_back(textures[i]->LoadImage(images[i]));
            continue;
        }
        // Relies on DecodeImages answering in the batch's order. Results are stored in the order
        // of `textures`, so one of ours listed twice ends with its last image that decoded.
        std::optional<Image>& image = decoded[batchIndex[i]];
        loaded.push_back(image.has_value());
        // A failed decode leaves the texture as it was, as LoadImage does.
        if (image)
            static_cast<RgbaTexture*>(textures[i])->image_ = std::move(*image);
    }
    return loaded;
}

}  // namespace xpromo::host
