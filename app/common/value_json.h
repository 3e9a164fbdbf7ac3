#pragma once
// A registry field's value as JSON, with objects written by a name the caller chooses (a play
// target path, a scene file's object name).
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "xpromo/platform/registry.h"

namespace xpromo::app {

using ObjectName = std::function<std::string(const platform::GameObject&)>;

nlohmann::json ValueToJson(const platform::Value& value, const ObjectName& objectName);

}  // namespace xpromo::app
