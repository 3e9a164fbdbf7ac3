#pragma once
// The board pass's scene file: reading it, giving its boards the content server's address,
// and the slot names a tap may name.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace xpromo::app {

// A --tap naming a slot that no panel of the scene can have: bad usage, found before the pass.
class UnknownSlotError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The scene file as JSON; throws std::runtime_error naming the file when it is no JSON.
nlohmann::json ReadBoardScene(const std::filesystem::path& file);

// Gives every board in the scene the content server's address through its scene field, so
// the board builds its endpoints from it when it wakes. Returns the number of boards.
int SetBaseUrl(nlohmann::json& scene, const std::string& base);

// The names a tap may give once the board is laid out: each tappable panel's featured slot
// (its first image slot, whose name the layout keeps) and the names the layout gives the grid.
std::vector<std::string> TappableSlotNames(const nlohmann::json& scene);

// Throws UnknownSlotError for the first of `taps` that is none of TappableSlotNames.
void CheckTaps(const nlohmann::json& scene, const std::vector<std::string>& taps);

}  // namespace xpromo::app
