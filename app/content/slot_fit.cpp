// How well a catalogue image fits the board's slots.
#include "app/content/slot_fit.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "app/common/bounded_file.h"

namespace xpromo::app {

namespace {

using nlohmann::json;

// The first string is the object name looked up in the scene, the second the label used in
// warnings.
constexpr const char* kPanels[][2] = {{"Portrait", "portrait"}, {"Landscape", "landscape"}};

bool IsImageSlot(const json& object) {
    const json* components = object.contains("components") ? &object["components"] : nullptr;
    if (!components || !components->is_array())
        return false;
    // is_object comes first because value() throws on JSON that is not an object.
    return std::any_of(components->begin(), components->end(), [](const json& c) {
        return c.is_object() && c.value("type", std::string()) == "ImageSlot";
    });
}

// Searches depth first, parents before their children, and returns the first match. The pointer
// refers into the caller's JSON and is valid only while that lives unchanged.
const json* FindPanel(const json& objects, const std::string& name) {
    if (!objects.is_array())
        return nullptr;
    for (const json& o : objects) {
        if (!o.is_object())
            continue;
        if (o.value("name", std::string()) == name)
            return &o;
        if (o.contains("children")) {
            if (const json* found = FindPanel(o["children"], name))
                return found;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<SlotShape> BoardSlotShapes(const std::filesystem::path& sceneFile) {
    json scene;
    try {
        // JSON errors are rethrown with the file name added; errors from reading the file pass
        // through as they are.
        scene = json::parse(ReadBoundedFile(sceneFile, MaxContentBytes()));
    } catch (const json::exception& e) {
        throw std::runtime_error("scene file '" + sceneFile.string() + "': " + e.what());
    }
    std::vector<SlotShape> out;
    for (const auto& [objectName, label] : kPanels) {
        const json* panel = scene.is_object() && scene.contains("objects")
                                ? FindPanel(scene["objects"], objectName)
                                : nullptr;
        // A scene without this panel, or with a panel that has no child list, yields no shapes for
        // it rather than an error, so the result can be empty.
        if (!panel || !panel->contains("children") || !(*panel)["children"].is_array())
            continue;
        std::vector<SlotShape> buttons;
        // Looks at direct children only; an image slot nested deeper in the panel is not found.
        for (const json& child : (*panel)["children"]) {
            if (!child.is_object() || !IsImageSlot(child) || !child.contains("rect"))
                continue;
            const json& rect = child["rect"];
            if (!rect.is_array() || rect.size() != 4 || !rect[2].is_number() ||
                !rect[3].is_number())
                continue;
            SlotShape s;
            // Elements 2 and 3 of "rect" are the width and height. Fractions are cut off, so 120.7
            // counts as 120.
            s.width = rect[2].get<int>();
            s.height = rect[3].get<int>();
            s.featured = child.value("name", std::string()) == "Featured";
            if (s.width <= 0 || s.height <= 0)
                continue;
            // Featured slots go straight to the result, while the others wait in `buttons`, where
            // equal sizes collapse: eight buttons of 200x100 give one shape and so one warning per
            // image instead of eight.
            if (s.featured) {
                s.name = std::string(label) + " Featured";
                out.push_back(s);
            } else if (std::none_of(buttons.begin(), buttons.end(), [&](const SlotShape& b) {
                           return b.width == s.width && b.height == s.height;
                       })) {
                buttons.push_back(s);
            }
        }
        // The layout names the eight buttons Button01 to Button08.
        for (SlotShape& b : buttons) {
            // Buttons of different sizes share this name; the size printed in the warning tells
            // them apart.
            b.name = std::string(label) + " Button01-08";
            out.push_back(b);
        }
    }
    return out;
}

std::optional<std::string> CropWarning(int width, int height, const SlotShape& slot) {
    // Keeps zero and negative sizes out of the divisions below; they give no warning.
    if (width <= 0 || height <= 0 || slot.width <= 0 || slot.height <= 0)
        return std::nullopt;
    // The larger ratio makes the image cover the slot completely, and what sticks out on the other
    // axis is cropped. A 400x400 image in a 200x100 slot has ratios 0.5 and 0.25, so the scale is
    // 0.5.
    const double scale = std::max(static_cast<double>(slot.width) / width,
                                  static_cast<double>(slot.height) / height);
    // The share kept is the slot's area over the scaled image's area. In that example it is 20000
    // / (160000 * 0.25) = 0.5, reported as a loss of 50 %.
    const double kept = static_cast<double>(slot.width) * slot.height /
                        (static_cast<double>(width) * height * scale * scale);
    // A loss equal to the limit is still accepted.
    if (1 - kept <= kMostCropped)
        return std::nullopt;
    return fmt::format(
        "image {}x{} ({:.2f}:1) loses {:.0f} % in the {} slot ({}x{}, {:.2f}:1); deliver art of "
        "the slot's aspect ratio",
        width, height, static_cast<double>(width) / height, (1 - kept) * 100, slot.name, slot.width,
        slot.height, static_cast<double>(slot.width) / slot.height);
}

}  // namespace xpromo::app
