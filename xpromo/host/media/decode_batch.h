#pragma once
// Several images decoded side by side, one thread an image up to the machine's threads.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "xpromo/host/media/texture.h"

namespace xpromo::host {

// DecodeImage of every entry, the results in the same order. `threads` bounds the threads that
// decode, the caller's included; 0 takes one a hardware thread. Threads that cannot be started
// leave their share to the others.
std::vector<std::optional<Image>> DecodeImages(
    std::span<const std::span<const std::uint8_t>> images, unsigned threads = 0);

}  // namespace xpromo::host
