/*
 * Turns the TARGET.MEMBER texts of a play script into references, and reads or writes what they
 * name in the running scene. ParseMember works from the registry alone, so a reference can be made
 * before its object exists; the engine is searched only when a value is read or written.
 * ReadMember looks its target up anew, while ResolvedMember::Read keeps weak references to what it
 * found and searches again once they are gone. WriteField finds the component, turns the JSON into
 * a value of the field's kind and hands it to the field's setter.
 */
#include "app/play/play_targets.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "app/common/value_json.h"
#include "xpromo/host/scene/state_machine.h"
#include "xpromo/platform/object.h"
#include "xpromo/platform/ui/sprite.h"

namespace xpromo::app {

using nlohmann::json;
using platform::FieldKind;
using platform::GameObject;

namespace {

// Walks the tree depth first: an object's own components come before its children's, and the first
// child's whole subtree before the second child. Classes are compared by the address of their
// ClassInfo, so only a component of exactly this class matches.
platform::Component* FirstOfClass(const GameObject& object, const platform::ClassInfo& cls) {
    for (auto& c : object.Components()) {
        if (&c->Class() == &cls)
            return c.get();
    }
    for (auto& child : object.Children()) {
        if (auto* found = FirstOfClass(*child, cls))
            return found;
    }
    return nullptr;
}

std::string PathOf(const GameObject* object) {
    return object ? object->Path() : std::string();
}

// Sprites by their name in the loaded scene's list, objects by path in the loaded scene.
class LoadedSceneLookup final : public platform::SceneLookup {
public:
    LoadedSceneLookup(host::Engine& engine, const std::vector<std::string>& sprites)
        : engine_(engine), sprites_(sprites) {}
    // Returns a reference, so a missing object has to throw; there is no null to hand back.
    GameObject& FindObject(std::string_view path) const override {
        GameObject* o = engine_.FindObject(path);
        if (!o)
            throw std::invalid_argument(fmt::format("no object at path '{}'", path));
        return *o;
    }
    // The name must match an entry of the list exactly, and with an empty list every name is
    // refused. Each call makes a new Sprite, so two lookups of one name give different pointers.
    platform::SpriteRef FindSprite(std::string_view name) const override {
        if (std::find(sprites_.begin(), sprites_.end(), name) == sprites_.end()) {
            throw std::invalid_argument(
                fmt::format("no sprite named '{}' in the scene's \"sprites\"", name));
        }
        return std::make_shared<const platform::Sprite>(platform::Sprite{std::string(name)});
    }

private:
    // Both members are borrowed: the engine and the list must outlive this lookup.
    host::Engine& engine_;
    const std::vector<std::string>& sprites_;
};

// Picks the conversion by the field's kind, not by the JSON's type, so the text "3" does not fit
// an Int field. A value that does not fit throws with the field's name in the message.
platform::Value FromJson(host::Engine& engine, const platform::FieldInfo& field, const json& v,
                         const platform::SceneLookup& lookup) {
    // Always throws; the Value return type only lets it stand in the conditional expressions and
    // return statements below.
    auto fail = [&field](const char* expected) -> platform::Value {
        throw std::invalid_argument(fmt::format("field '{}' expects {}", field.name, expected));
    };
    auto object = [&](const json& p) -> GameObject* {
        if (p.is_null())
            return nullptr;
        // fail leaves by exception, so the path lookup below runs on strings only.
        if (!p.is_string())
            fail("an object path or null");
        GameObject* o = engine.FindObject(p.get<std::string>());
        if (!o) {
            throw std::invalid_argument(fmt::format("field '{}': no object at path '{}'",
                                                    field.name, p.get<std::string>()));
        }
        return o;
    };
    switch (field.kind) {
        case FieldKind::Bool:
            return v.is_boolean() ? platform::Value(v.get<bool>()) : fail("true or false");
        case FieldKind::Int:
            // The test is on how the number is stored: 3 fits, while 3.0 is a floating-point JSON
            // number and is refused. A Float field takes both.
            if (v.is_number_integer())
                return platform::Value(v.get<std::int64_t>());
            return fail("an integer");
        case FieldKind::Float:
            return v.is_number() ? platform::Value(v.get<double>()) : fail("a number");
        case FieldKind::String:
            return v.is_string() ? platform::Value(v.get<std::string>()) : fail("a string");
        case FieldKind::Object:
            return platform::Value(object(v));
        case FieldKind::ObjectList: {
            if (!v.is_array())
                return fail("an array of object paths");
            std::vector<GameObject*> list;
            // A null entry stays in the list as a null pointer, and one bad path rejects the whole
            // list.
            for (const json& p : v)
                list.push_back(object(p));
            return platform::Value(list);
        }
        case FieldKind::StringList: {
            if (!v.is_array())
                return fail("an array of strings");
            std::vector<std::string> list;
            for (const json& s : v) {
                // Unlike in an object list, null is refused here.
                if (!s.is_string())
                    return fail("an array of strings");
                list.push_back(s.get<std::string>());
            }
            return platform::Value(list);
        }
        case FieldKind::Json: {
            // A name of a scene asset (a sprite) or null; structures such as a machine's states
            // are built by the scene file only, so they get no lookup and refuse the value.
            const bool names = v.is_string() || v.is_null();
            // The JSON is copied, but the lookup is passed as a bare pointer, so the value must be
            // used while the caller's lookup still exists.
            return platform::Value(
                platform::JsonValue{std::make_shared<const json>(v), names ? &lookup : nullptr});
        }
    }
    return fail("a value this command cannot set");
}

}  // namespace

json ToJson(const platform::Value& value) {
    return ValueToJson(value, [](const GameObject& o) { return PathOf(&o); });
}

MemberRef ParseMember(std::string_view text, MemberUse use, const platform::Registry& registry) {
    MemberRef ref;
    ref.written = std::string(text);
    // The last dot splits the text, so dots in object names stay in the target:
    // "A.b/RewardAdmob.Load" gives "A.b/RewardAdmob" and "Load". A dot at either end would leave
    // one side empty and is refused.
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) {
        throw std::invalid_argument(
            fmt::format("'{}' is not TARGET.MEMBER (e.g. RewardAdmob.Load)", text));
    }
    const std::string target(text.substr(0, dot));
    const std::string member(text.substr(dot + 1));

    if (target == "screen" && member == "sleep_timeout") {
        if (use != MemberUse::Watch)
            throw std::invalid_argument("screen.sleep_timeout can only be watched");
        ref.kind = MemberRef::Kind::SleepTimeout;
        return ref;
    }

    const auto slash = target.rfind('/');
    const std::string className = slash == std::string::npos ? target : target.substr(slash + 1);
    ref.cls = registry.Find(className);
    // "position" is ambiguous: in "Canvas/Box.position" the last part may be an object or a class.
    // It is read as a class only if a registered class Box has a field named position; otherwise
    // the whole target "Canvas/Box" becomes the object path. An unknown class with another member
    // is an error.
    if (!ref.cls || (member == "position" && !ref.cls->FindField(member))) {
        if (member == "position") {
            if (use != MemberUse::Watch)
                throw std::invalid_argument(fmt::format("{} can only be watched", text));
            ref.kind = MemberRef::Kind::Position;
            // Drops a class that was found but has no such field, so that FindComponent returns
            // null for this reference.
            ref.cls = nullptr;
            ref.objectPath = target;
            return ref;
        }
        throw std::invalid_argument(
            fmt::format("'{}' names no component class (in '{}')", className, text));
    }
    if (slash != std::string::npos)
        ref.objectPath = target.substr(0, slash);

    if (use == MemberUse::Call) {
        ref.kind = MemberRef::Kind::Operation;
        ref.operation = ref.cls->FindOperation(member);
        if (!ref.operation) {
            throw std::invalid_argument(
                fmt::format("{} has no operation '{}'", ref.cls->name, member));
        }
        if (ref.operation->access != platform::Access::Public) {
            throw std::invalid_argument(fmt::format(
                "{}.{} is private: only the component itself calls it", ref.cls->name, member));
        }
        return ref;
    }
    ref.field = ref.cls->FindField(member);
    // A real field named state wins, as this is tried only after FindField has failed. Calls have
    // already returned above, so only Set needs refusing.
    if (!ref.field && member == "state" && ref.cls == &platform::ClassOf<host::StateMachine>()) {
        if (use == MemberUse::Set) {
            throw std::invalid_argument(
                fmt::format("{} is the active state, read only: call {}.GoTo STATE", text, target));
        }
        ref.kind = MemberRef::Kind::State;
        return ref;
    }
    if (!ref.field)
        throw std::invalid_argument(fmt::format("{} has no field '{}'", ref.cls->name, member));
    return ref;
}

// With a path, only that object's own components are looked at, not its children's; without one,
// the root objects are searched in order.
platform::Component* FindComponent(host::Engine& engine, const MemberRef& ref) {
    if (!ref.cls)
        return nullptr;
    if (!ref.objectPath.empty()) {
        GameObject* object = engine.FindObject(ref.objectPath);
        if (!object)
            return nullptr;
        for (auto& c : object->Components()) {
            if (&c->Class() == ref.cls)
                return c.get();
        }
        return nullptr;
    }
    for (GameObject* root : engine.RootObjects()) {
        if (auto* found = FirstOfClass(*root, *ref.cls))
            return found;
    }
    return nullptr;
}

// nullopt and JSON null differ for a state: nullopt means there is no machine in the scene, JSON
// null that the machine has no active state.
std::optional<json> ReadMember(host::Engine& engine, const MemberRef& ref) {
    switch (ref.kind) {
        case MemberRef::Kind::SleepTimeout:
            return json(engine.Screen().SleepTimeout());
        case MemberRef::Kind::Position: {
            GameObject* object = engine.FindObject(ref.objectPath);
            if (!object)
                return std::nullopt;
            return json::array({object->position.x, object->position.y, object->position.z});
        }
        case MemberRef::Kind::Field: {
            platform::Component* c = FindComponent(engine, ref);
            if (!c)
                return std::nullopt;
            return ToJson(ref.field->get(*c));
        }
        case MemberRef::Kind::State: {
            // The cast also gives null for a null component, so one test covers both cases.
            auto* machine = dynamic_cast<host::StateMachine*>(FindComponent(engine, ref));
            if (!machine)
                return std::nullopt;
            const std::string& state = machine->ActiveState();
            return state.empty() ? json(nullptr) : json(state);
        }
        case MemberRef::Kind::Operation:
            break;
    }
    return std::nullopt;
}

// Reads like ReadMember but stays with the object or component it found, even if another one
// earlier in the search order would match by now.
std::optional<json> ResolvedMember::Read(host::Engine& engine) {
    switch (ref_.kind) {
        case MemberRef::Kind::Position: {
            GameObject* object = object_.Get();
            if (!object) {
                object = engine.FindObject(ref_.objectPath);
                if (!object)
                    return std::nullopt;
                object_ = object->Weak();
            }
            return json::array({object->position.x, object->position.y, object->position.z});
        }
        case MemberRef::Kind::Field:
        case MemberRef::Kind::State: {
            platform::Component* c = component_.Get();
            // A component may still answer through its weak reference while it is being destroyed,
            // so that counts as gone too.
            if (!c || c->EngineState().destroying) {
                c = FindComponent(engine, ref_);
                if (!c)
                    return std::nullopt;
                component_ = c->Weak();
            }
            if (ref_.kind == MemberRef::Kind::Field)
                return ToJson(ref_.field->get(*c));
            auto* machine = dynamic_cast<host::StateMachine*>(c);
            if (!machine)
                return std::nullopt;
            const std::string& state = machine->ActiveState();
            return state.empty() ? json(nullptr) : json(state);
        }
        // Nothing is cached for these; ReadMember reads the timeout and gives nullopt for an
        // operation.
        case MemberRef::Kind::SleepTimeout:
        case MemberRef::Kind::Operation:
            break;
    }
    return ReadMember(engine, ref_);
}

// ref must come from ParseMember with MemberUse::Set, which either throws or fills in the field;
// ref.field is used here without a test. The component is looked up before the value is converted,
// so a missing target is reported even when the value is bad too.
void WriteField(host::Engine& engine, const MemberRef& ref, const json& value,
                const std::vector<std::string>& sprites) {
    platform::Component* c = FindComponent(engine, ref);
    if (!c) {
        throw std::runtime_error(
            fmt::format("set {}: there is no such component in the loaded scene", ref.written));
    }
    const LoadedSceneLookup lookup(engine, sprites);
    ref.field->set(*c, FromJson(engine, *ref.field, value, lookup));
}

}  // namespace xpromo::app
