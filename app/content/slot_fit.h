#pragma once
// How well a catalogue image fits the board's slots: each slot covers its rect with the image,
// so an image of another aspect ratio loses its overhanging sides.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace xpromo::app {

struct SlotShape {
    std::string name;  // "portrait Featured", "landscape Button01-08"
    int width = 0, height = 0;
    bool featured = false;  // shows catalogue key 0; the others show every other key
};

// The slots of the board scene's portrait and landscape panels, one entry per size (the eight
// buttons of a panel share one). Throws std::runtime_error when the file is not a scene.
std::vector<SlotShape> BoardSlotShapes(const std::filesystem::path& sceneFile);

// Above this share of an image cropped away by a slot, `check` warns.
inline constexpr double kMostCropped = 0.25;

// The warning for an image of `width` x `height` in `slot`, when the slot crops more than
// kMostCropped of it.
std::optional<std::string> CropWarning(int width, int height, const SlotShape& slot);

}  // namespace xpromo::app
