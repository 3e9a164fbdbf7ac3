#pragma once
// A JSON Schema (draft 2020-12) of scene files, generated from the class reference, so that an
// editor checks a scene's keys, component types and field names and types as it is typed.
#include <nlohmann/json_fwd.hpp>

namespace xpromo::app {

// `reference` is ClassReference()'s.
nlohmann::json SceneSchema(const nlohmann::json& reference);

}  // namespace xpromo::app
