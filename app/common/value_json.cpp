/*
 * Visits the value's variant and picks a conversion by the alternative it holds: objects go
 * through the caller's naming function, alone or within a list, and plain values through the JSON
 * library.
 */
#include "app/common/value_json.h"

#include <type_traits>
#include <variant>
#include <vector>

namespace xpromo::app {

using nlohmann::json;

json ValueToJson(const platform::Value& value, const ObjectName& objectName) {
    // Null is tested before objectName, which takes a reference; in a list it keeps its place, so
    // {a, null} yields two entries.
    const auto object = [&](const platform::GameObject* o) {
        return o ? json(objectName(*o)) : json(nullptr);
    };
    return std::visit(
        [&](const auto& v) -> json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, platform::GameObject*>) {
                return object(v);
            } else if constexpr (std::is_same_v<V, std::vector<platform::GameObject*>>) {
                json out = json::array();
                for (const platform::GameObject* o : v)
                    out.push_back(object(o));
                return out;
            } else if constexpr (std::is_same_v<V, platform::JsonValue>) {
                return v.json ? *v.json : json(nullptr);
            } else {
                return json(v);
            }
        },
        value);
}

}  // namespace xpromo::app
