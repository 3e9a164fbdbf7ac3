#pragma once
// Game names for `xpromo stats --catalogue`: a catalogue named adsinfo_N.csv names the games of
// version N, any other file those of every version that has no file of its own.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xpromo::app {

class GameNames {
public:
    GameNames() = default;
    // Reads each catalogue; throws std::runtime_error naming the file that cannot be read.
    explicit GameNames(const std::vector<std::filesystem::path>& catalogues);

    bool Given() const { return given_; }
    std::optional<std::string> Name(std::int32_t version, std::int32_t key) const;

private:
    bool given_ = false;
    std::map<std::int32_t, std::map<std::int32_t, std::string>> byVersion_;
    std::map<std::int32_t, std::string> anyVersion_;
};

}  // namespace xpromo::app
