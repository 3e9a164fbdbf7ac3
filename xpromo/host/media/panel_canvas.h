#pragma once
// What the parts of a panel's picture draw on: the picture, or one band of its rows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "xpromo/host/media/texture.h"

namespace xpromo::host::panel {

using Rgba = std::array<std::uint8_t, 4>;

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

}  // namespace xpromo::host::panel
