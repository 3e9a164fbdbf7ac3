// Any bytes into the JPEG/PNG decoder: it must refuse cleanly, never crash or over-allocate.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xpromo/host/media/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xpromo;
    std::span<const std::uint8_t> bytes(data, size);
    auto image = host::DecodeImage(bytes);
    if (image) {
        // Width is cast before the product, so the size is worked out in size_t and not in int.
        // Four bytes per pixel: a 2 by 3 image must hold 24.
        if (image->width <= 0 || image->height <= 0 || image->width > host::kMaxImageSide ||
            image->height > host::kMaxImageSide ||
            image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
            __builtin_trap();
        }
    }
    host::RgbaTexture texture(2, 2);
    // A refused image must leave the texture at its 2 by 2 size.
    if (!texture.LoadImage(bytes) && (texture.Width() != 2 || texture.Height() != 2)) {
        __builtin_trap();
    }
    return 0;
}
