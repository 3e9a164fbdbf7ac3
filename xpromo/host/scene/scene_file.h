#pragma once
// Scene files: JSON descriptions of scene objects and their components.
//
//   {"name": "board", "objects": [
//     {"name": "Board", "active": true, "position": [0, 0, 0], "rect": [0, 0, 100, 50],
//      "components": [{"type": "Board", "fields": {"target": "Board/Panels/Portrait"}}],
//      "children": [ ...objects of the same shape... ]}]}
//
// Every key but "name" is optional. Object fields hold paths from the scene root. A scene may list
// its sprite assets at the top level, "sprites": ["red", "green"]; fields of the Json kind get
// their value as written, with lookups for the scene's object paths and sprite names.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/platform/object.h"
#include "xpromo/platform/registry.h"

namespace xpromo::host {

// A scene file larger than this is refused before it is read.
constexpr std::size_t kMaxSceneFileBytes = 16 * 1024 * 1024;

// Builds the root objects of a scene. Components are created with their class defaults and
// then given the scene's values; object paths are resolved once the whole hierarchy exists.
// Throws std::runtime_error starting with `origin` and naming the object and field at fault,
// also for JSON nested deeper than kMaxJsonDepth (xpromo/host/core/json_depth.h).
std::vector<std::unique_ptr<platform::GameObject>> BuildScene(std::string_view json,
                                                              const std::string& origin,
                                                              platform::Engine* engine,
                                                              const platform::Registry& registry);

// The object at `path` ("Board/Panels/Portrait"), whose first part names a root object.
// `roots` holds GameObject pointers of any kind (plain or owning), in the scene's order.
template <class Roots>
platform::GameObject* FindInRoots(const Roots& roots, std::string_view path) {
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const auto& root : roots) {
        platform::GameObject& object = *root;
        if (object.Name() != first)
            continue;
        return slash == std::string_view::npos ? &object : object.Find(path.substr(slash + 1));
    }
    return nullptr;
}

}  // namespace xpromo::host
