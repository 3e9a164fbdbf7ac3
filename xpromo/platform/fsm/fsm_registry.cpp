// One registry entry per state-machine action class: type name, inputs, editor hints.
#include "xpromo/platform/fsm/fsm_registry.h"

#include <nlohmann/json.hpp>

#include "xpromo/platform/object.h"

#include <stdexcept>

namespace xpromo::platform::fsm {

// Scans in declaration order, so the first of two inputs with the same name wins. The result
// points into inputs and is invalid once that vector grows.
const InputInfo* ActionClass::FindInput(std::string_view input) const {
    for (const InputInfo& i : inputs) {
        if (i.name == input)
            return &i;
    }
    return nullptr;
}

// Built on the first call, so registration works even from another file's static initialiser.
ActionRegistry& ActionRegistry::Global() {
    static ActionRegistry registry;
    return registry;
}

// Keeps the address, not a copy, so info must outlive the registry. ClassOfAction hands out one
// static object per type, which is why adding the same type twice passes the address comparison.
// On a clash emplace leaves the earlier entry in place, so the map is unchanged when this throws.
void ActionRegistry::Add(const ActionClass& info) {
    auto [it, inserted] = byName_.emplace(info.name, &info);
    if (!inserted && it->second != &info)
        throw std::invalid_argument("two action classes are named '" + info.name + "'");
}

const ActionClass* ActionRegistry::Find(std::string_view name) const {
    // The map's transparent comparator lets a string_view be looked up without building a string.
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

std::vector<const ActionClass*> ActionRegistry::Classes() const {
    std::vector<const ActionClass*> out;
    for (const auto& [name, info] : byName_)
        out.push_back(info);
    return out;
}

namespace detail {

namespace {

// Being noreturn, it lets the callers read the value straight after their check without an else
// branch.
[[noreturn]] void Mismatch(const std::string& name, const char* expected) {
    throw std::invalid_argument("input '" + name + "' expects " + expected);
}

}  // namespace

// Whole numbers pass too: a stored 3 becomes 3.0f. Doubles are narrowed to float.
FloatVar InputTraits<FloatVar>::From(const nlohmann::json& v, const SceneLookup&,
                                     const std::string& name) {
    if (!v.is_number())
        Mismatch(name, "a number");
    return {v.get<float>()};
}

// Nothing is converted: a stored 0 or "true" is rejected.
BoolVar InputTraits<BoolVar>::From(const nlohmann::json& v, const SceneLookup&,
                                   const std::string& name) {
    if (!v.is_boolean())
        Mismatch(name, "true or false");
    return {v.get<bool>()};
}

ObjectVar InputTraits<ObjectVar>::From(const nlohmann::json& v, const SceneLookup& scene,
                                       const std::string& name) {
    if (v.is_null())
        return {};
    if (!v.is_string())
        Mismatch(name, "an object path or null");
    // Only a weak reference is kept, so the variable does not prolong the object's life.
    return {scene.FindObject(v.get<std::string>()).Weak()};
}

OwnerOrObject InputTraits<OwnerOrObject>::From(const nlohmann::json& v, const SceneLookup& scene,
                                               const std::string& name) {
    if (v.is_null())
        return {};
    if (!v.is_string())
        Mismatch(name, "\"owner\", an object path or null");
    // Tested before any path lookup, so an object whose path is exactly "owner" cannot be named
    // through this input type.
    if (v.get_ref<const std::string&>() == "owner")
        return {OwnerOrObject::Choice::Owner, {}};
    // v is known to be a string here, so the nested call goes straight to its lookup.
    return {OwnerOrObject::Choice::Object, InputTraits<ObjectVar>::From(v, scene, name)};
}

// The setter assigns only after this returns, so one bad entry, as in [1, "2"], leaves the
// action's previous list whole.
std::vector<FloatVar> InputTraits<std::vector<FloatVar>>::From(const nlohmann::json& v,
                                                               const SceneLookup&,
                                                               const std::string& name) {
    if (!v.is_array())
        Mismatch(name, "an array of numbers");
    std::vector<FloatVar> out;
    for (const nlohmann::json& e : v) {
        if (!e.is_number())
            Mismatch(name, "an array of numbers");
        out.push_back({e.get<float>()});
    }
    return out;
}

std::vector<SpriteRef> InputTraits<std::vector<SpriteRef>>::From(const nlohmann::json& v,
                                                                 const SceneLookup& scene,
                                                                 const std::string& name) {
    if (!v.is_array())
        Mismatch(name, "an array of sprite names or nulls");
    std::vector<SpriteRef> out;
    for (const nlohmann::json& e : v) {
        if (e.is_null()) {
            // An empty entry keeps its place: ["a", null, "b"] gives three elements, so indexes
            // match the stored array.
            out.push_back(nullptr);
        } else if (e.is_string()) {
            out.push_back(scene.FindSprite(e.get<std::string>()));
        } else {
            Mismatch(name, "an array of sprite names or nulls");
        }
    }
    return out;
}

void InputTraits<FloatVar>::To(const FloatVar& v, nlohmann::json& out) {
    out = v.value;
}
void InputTraits<BoolVar>::To(const BoolVar& v, nlohmann::json& out) {
    out = v.value;
}

void InputTraits<ObjectVar>::To(const ObjectVar& v, nlohmann::json& out) {
    // The weak reference is tested before Name is read, so a destroyed object is written as null.
    out = v.value ? nlohmann::json(v.value->Name()) : nlohmann::json(nullptr);
}

void InputTraits<OwnerOrObject>::To(const OwnerOrObject& v, nlohmann::json& out) {
    switch (v.choice) {
        case OwnerOrObject::Choice::None:
            out = nullptr;
            return;
        case OwnerOrObject::Choice::Owner:
            out = "owner";
            return;
        case OwnerOrObject::Choice::Object:
            // This can also write null, so the output does not tell an empty or destroyed object
            // from the None choice.
            InputTraits<ObjectVar>::To(v.object, out);
            return;
    }
}

void InputTraits<std::vector<FloatVar>>::To(const std::vector<FloatVar>& v, nlohmann::json& out) {
    // Starting from an explicit array makes an empty list come out as [] and discards whatever out
    // held before.
    out = nlohmann::json::array();
    for (const FloatVar& e : v)
        out.push_back(e.value);
}

void InputTraits<std::vector<SpriteRef>>::To(const std::vector<SpriteRef>& v, nlohmann::json& out) {
    out = nlohmann::json::array();
    for (const SpriteRef& e : v)
        out.push_back(e ? nlohmann::json(e->name) : nlohmann::json(nullptr));
}

}  // namespace detail
}  // namespace xpromo::platform::fsm
