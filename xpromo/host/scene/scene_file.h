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
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/platform/object.h"
#include "xpromo/platform/registry.h"

namespace xpromo::host {

// Builds the root objects of a scene. Components are created with their class defaults and
// then given the scene's values; object paths are resolved once the whole hierarchy exists.
// Throws std::runtime_error starting with `origin` and naming the object and field at fault.
std::vector<std::unique_ptr<platform::GameObject>> BuildScene(std::string_view json,
                                                              const std::string& origin,
                                                              platform::Engine* engine,
                                                              const platform::Registry& registry);

// The object at `path` ("Board/Panels/Portrait"), whose first part names a root object.
platform::GameObject* FindInRoots(const std::vector<platform::GameObject*>& roots,
                                  std::string_view path);

}  // namespace xpromo::host
