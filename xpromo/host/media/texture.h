#pragma once
// JPEG and PNG decoding into RGBA textures, and PNG encoding for previews.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "xpromo/platform/services.h"

namespace xpromo::host {

// Images beyond these are refused before any pixel buffer is allocated.
inline constexpr int kMaxImageSide = 4096;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{kMaxImageSide} * kMaxImageSide;

// Leaves new bytes uninitialised on resize: a decoder writes every pixel anyway, and zeroing a
// large buffer first costs a pass over it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct Image {
    int width = 0;
    int height = 0;
    PixelBuffer rgba;  // width * height * 4 bytes
};

enum class ImageFormat { Unknown, Jpeg, Png };
ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes);

// Decodes JPEG or PNG bytes. On failure returns nullopt and, when `error` is given, says why.
std::optional<Image> DecodeImage(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

enum class PngEncoding {
    Small,  // RGBA, every filter tried, the library's default compression
    // For pictures written while a user waits (previews, screenshots): RGB when every pixel is
    // opaque, the "up" filter and light compression; files a little larger, several times faster.
    Fast,
};

// Encodes RGBA pixels as PNG; throws std::runtime_error on failure.
std::vector<std::uint8_t> EncodePng(const Image& image, PngEncoding encoding = PngEncoding::Small);

// The fast setting's RGB form for a picture handed over row by row: `row(y)` gives the RGBA
// pixels of row y (width * 4 bytes), asked for in order. Nullopt at the first pixel that is not
// opaque (the picture then needs EncodePng); throws std::runtime_error on failure.
std::optional<std::vector<std::uint8_t>> EncodeOpaquePngRows(
    int width, int height, const std::function<const std::uint8_t*(int y)>& row);

class RgbaTexture final : public platform::Texture {
public:
    RgbaTexture(int width, int height);  // filled with opaque white
    int Width() const override { return image_.width; }
    int Height() const override { return image_.height; }
    std::span<const std::uint8_t> Pixels() const override { return image_.rgba; }
    bool LoadImage(std::span<const std::uint8_t> bytes) override;
    const Image& GetImage() const { return image_; }

private:
    friend class RgbaTextureFactory;  // hands over images it decoded side by side
    Image image_;
};

class RgbaTextureFactory : public platform::TextureFactory {
public:
    std::shared_ptr<platform::Texture> Create(int width, int height) override;
    // Our textures' images are decoded side by side (DecodeImages); any other texture decodes
    // its own, in turn.
    std::vector<bool> LoadImages(std::span<platform::Texture* const> textures,
                                 std::span<const std::span<const std::uint8_t>> images) override;
};

}  // namespace xpromo::host
