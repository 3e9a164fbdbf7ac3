#pragma once
// What a play script names: TARGET.MEMBER, where TARGET is a class name (the first component
// of that class in the loaded scene), OBJECT_PATH/Class, or one of the pseudo-members
// OBJECT_PATH.position, screen.sleep_timeout and StateMachine.state (the active state, read
// only); and field values as JSON, sprites by their name in the loaded scene's list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/registry.h"

namespace xpromo::app {

struct MemberRef {
    enum class Kind { Field, Operation, Position, SleepTimeout, State };
    Kind kind = Kind::Field;
    std::string written;                       // as the script wrote it
    std::string objectPath;                    // empty: the first component of the class anywhere
    const platform::ClassInfo* cls = nullptr;  // for fields and operations
    const platform::FieldInfo* field = nullptr;
    const platform::OperationInfo* operation = nullptr;
};

enum class MemberUse { Call, Set, Watch };

// Reads TARGET.MEMBER against the registry. Throws std::invalid_argument for a class, field or
// operation that does not exist, a private operation, or a pseudo-target used other than as
// a watch.
MemberRef ParseMember(std::string_view text, MemberUse use, const platform::Registry& registry);

// The component a reference names in the loaded scene, nullptr when there is none now.
platform::Component* FindComponent(host::Engine& engine, const MemberRef& ref);

// The member's value now, nullopt when its target does not exist now.
std::optional<nlohmann::json> ReadMember(host::Engine& engine, const MemberRef& ref);

// Sets a field from a JSON value. Throws std::invalid_argument when the value does not fit the
// field or names an object or sprite that does not exist, std::runtime_error when there is no
// target. `sprites` are the names in the loaded scene's "sprites" list.
void WriteField(host::Engine& engine, const MemberRef& ref, const nlohmann::json& value,
                const std::vector<std::string>& sprites = {});

nlohmann::json ToJson(const platform::Value& value);

}  // namespace xpromo::app
