// The board pass's scene file: reading it, giving its boards the content server's address,
// and the slot names a tap may name.
#include "app/board/board_scene.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/common/bounded_file.h"
#include "app/common/terminal_text.h"
#include "xpromo/board/board_limits.h"

namespace xpromo::app {

namespace {

using nlohmann::json;

// The field SetBaseUrl writes; it has to match the name the board component uses.
constexpr const char* kBaseUrlField = "ContentServerBaseUrl";

// Calls `fn` with every object of the tree, parents before children.
void ForEachObject(const json& objects, const std::function<void(const json&)>& fn) {
    // A missing or misshapen part of the tree is passed over, not reported.
    if (!objects.is_array())
        return;
    for (const json& object : objects) {
        if (!object.is_object())
            continue;
        fn(object);
        if (auto children = object.find("children"); children != object.end())
            ForEachObject(*children, fn);
    }
}

// An entry without a type reads as "" and so matches no component asked for.
bool HasComponent(const json& object, const char* type) {
    auto components = object.find("components");
    if (components == object.end() || !components->is_array())
        return false;
    return std::any_of(components->begin(), components->end(), [type](const json& c) {
        return c.is_object() && c.value("type", "") == type;
    });
}

}  // namespace

// Only a parse error gets the file's name added here; a failure to read the file passes through as
// thrown. The shape of the JSON is not checked, so callers have to expect something other than an
// object.
json ReadBoardScene(const std::filesystem::path& file) {
    try {
        return json::parse(ReadBoundedFile(file, MaxContentBytes()));
    } catch (const json::parse_error& e) {
        throw std::runtime_error("scene file '" + file.string() + "': " + e.what());
    }
}

// Changes the scene in place at any depth and returns the number of boards given the address, so 0
// tells the caller there is none.
int SetBaseUrl(json& scene, const std::string& base) {
    if (!scene.is_object())
        return 0;
    int n = 0;
    // A std::function because the lambda has to call itself for the children.
    std::function<void(json&)> walk = [&](json& objects) {
        if (!objects.is_array())
            return;
        for (json& object : objects) {
            if (!object.is_object())
                continue;
            if (auto components = object.find("components");
                components != object.end() && components->is_array()) {
                for (json& c : *components) {
                    if (c.is_object() && c.value("type", "") == "BoardAdsVesmora") {
                        // Indexing something that is not an object would throw, so such a value is
                        // replaced by an empty object. Existing fields other than the address are
                        // kept.
                        if (!c.contains("fields") || !c["fields"].is_object())
                            c["fields"] = json::object();
                        c["fields"][kBaseUrlField] = base;
                        ++n;
                    }
                }
            }
            if (auto children = object.find("children"); children != object.end())
                walk(*children);
        }
    };
    // A scene without "objects" gets a null entry here, which the walk ignores, and the count
    // stays 0.
    walk(scene["objects"]);
    return n;
}

// Lists the names from the scene first, then those of the grid, each once.
std::vector<std::string> TappableSlotNames(const json& scene) {
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    // A tappable panel's first slot is its featured slot, whose name the layout keeps; the
    // layout renames the others after the grid's slots.
    if (scene.is_object() && scene.contains("objects")) {
        ForEachObject(scene["objects"], [&](const json& object) {
            auto children = object.find("children");
            if (children == object.end() || !children->is_array())
                return;
            // The binding may sit on another slot than the first: with "Featured" unbound and a
            // bound slot after it, "Featured" is listed and the second slot's own name is not, as
            // the layout replaces it.
            const json* featured = nullptr;
            bool tappable = false;
            for (const json& child : *children) {
                if (!child.is_object() || !HasComponent(child, "ImageSlot"))
                    continue;
                if (!featured)
                    featured = &child;
                tappable = tappable || HasComponent(child, "TapBinding");
            }
            if (featured && tappable && featured->contains("name") &&
                (*featured)["name"].is_string())
                add((*featured)["name"].get<std::string>());
        });
    }
    for (std::size_t i = 0; i < board::kGridSlots; ++i)
        add(board::GridSlotName(i));
    return names;
}

// Names have to match exactly, and the first unknown one ends the check. Passing means only that
// some panel can have the slot; whether the active panel does is found out when the taps are made.
void CheckTaps(const json& scene, const std::vector<std::string>& taps) {
    const std::vector<std::string> names = TappableSlotNames(scene);
    for (const std::string& tap : taps) {
        if (std::find(names.begin(), names.end(), tap) != names.end())
            continue;
        std::string known;
        for (const std::string& name : names)
            known += (known.empty() ? "" : ", ") + name;
        throw UnknownSlotError(
            "--tap " + TerminalText(tap) +
            ": no panel of the scene has a slot of that name (the slots: " + known + ")");
    }
}

}  // namespace xpromo::app
