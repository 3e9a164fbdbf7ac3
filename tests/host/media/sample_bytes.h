#pragma once
// The bytes of a file of the sample content, for the decoding tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xpromo::mediatest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadSample(const std::string& relative) {
    const auto path = std::filesystem::path(XPROMO_SOURCE_DIR) / "samples/content" / relative;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace xpromo::mediatest
