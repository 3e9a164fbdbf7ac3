#pragma once
// PNG decoding's two paths: our own for the plain 8-bit RGB or RGBA file, libspng for the rest.
// Internal to host_media (not installed); the tests hold the two to each other.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "xpromo/host/media/texture.h"

namespace xpromo::host {

// Decodes only the plain file: signature, IHDR (8-bit RGB or RGBA, not interlaced, within the
// size limits), IDAT chunks, IEND and nothing after it, every CRC right, the IDAT data one
// zlib stream of exactly the rows' size, known filters. Anything else is nullopt, "not mine",
// for libspng to decide. What this decodes comes out byte for byte as libspng's would; the one
// difference is a few hand-made zlib streams that libspng refuses (see the inflate in the .cpp).
std::optional<Image> DecodePlainPng(std::span<const std::uint8_t> bytes);

// libspng's decoding of any PNG, the fallback of the above (defined in texture.cpp).
std::optional<Image> DecodePngWithLibspng(std::span<const std::uint8_t> bytes, std::string* error);

}  // namespace xpromo::host
