#pragma once
// JPEG and PNG decoding into RGBA textures, and PNG encoding for previews.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/services.h"

namespace host {

// Images beyond these are refused before any pixel buffer is allocated.
inline constexpr int kMaxImageSide = 4096;
inline constexpr std::int64_t kMaxImagePixels = 16'000'000;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

enum class ImageFormat { Unknown, Jpeg, Png };
ImageFormat SniffImageFormat(std::span<const std::uint8_t> bytes);

// Decodes JPEG or PNG bytes. On failure returns nullopt and, when `error` is given, says why.
std::optional<Image> DecodeImage(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Encodes RGBA pixels as PNG; throws std::runtime_error on failure.
std::vector<std::uint8_t> EncodePng(const Image& image);

class RgbaTexture : public platform::Texture {
public:
    RgbaTexture(int width, int height);  // filled with opaque white
    int Width() const override { return image_.width; }
    int Height() const override { return image_.height; }
    std::span<const std::uint8_t> Pixels() const override { return image_.rgba; }
    bool LoadImage(std::span<const std::uint8_t> bytes) override;
    const Image& GetImage() const { return image_; }

private:
    Image image_;
};

class RgbaTextureFactory : public platform::TextureFactory {
public:
    std::shared_ptr<platform::Texture> Create(int width, int height) override;
};

}  // namespace host
