#pragma once
// One registry entry per component class: its type name (for scene files), its public fields
// (for scene files and inspection) and its operations callable by name (delayed calls,
// tap bindings, scripted calls). Declared next to the class as a static Describe:
//
//   static void Describe(platform::TypeInfo<Board>& t) {
//       t.Name("Board").Operation("Show", &Board::Show);
//   }
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace xpromo::platform {

class Component;
class GameObject;
struct Sprite;

// What a nested scene value may name: objects by path from the scene root, sprites by name
// from the scene's "sprites" list. Both throw std::invalid_argument when the scene has none.
class SceneLookup {
public:
    virtual ~SceneLookup() = default;
    virtual GameObject& FindObject(std::string_view path) const = 0;
    virtual std::shared_ptr<const Sprite> FindSprite(std::string_view name) const = 0;
};

// A field's value as a scene file writes it (a sprite name or null, a list of states), for
// fields whose values nest or name scene assets. `scene` is set while a scene is being built
// and null in a value read back from a component.
struct JsonValue {
    std::shared_ptr<const nlohmann::json> json;
    const SceneLookup* scene = nullptr;
};

enum class FieldKind { Bool, Int, Float, String, Object, ObjectList, StringList, Json };

using Value = std::variant<bool, std::int64_t, double, std::string, GameObject*,
                           std::vector<GameObject*>, std::vector<std::string>, JsonValue>;

struct FieldInfo {
    std::string name;
    FieldKind kind;
    // Throws std::invalid_argument when the value does not fit the field.
    std::function<void(Component&, const Value&)> set;
    std::function<Value(const Component&)> get;
};

// Public operations are the ones scenes and graphs call: tap bindings and scripted calls
// reach only those. Delayed calls reach both kinds.
enum class Access { Public, Private };

struct OperationInfo {
    std::string name;
    Access access = Access::Public;
    std::function<void(Component&)> call;                              // may be empty
    std::function<void(Component&, GameObject&)> callWithObject;       // may be empty
    std::function<void(Component&, const std::string&)> callWithText;  // may be empty
};

struct ClassInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;  // empty for abstract classes
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    // Runs once per launch, after the first scene has loaded and woken.
    std::function<void()> afterFirstSceneLoad;
    // The SDK the class works with ("ads", "marketing"), empty for none. A host that knows the
    // build's scene list runs an afterFirstSceneLoad only when some class of that list uses the
    // same SDK, so that a build without that SDK's components never calls into it.
    std::string sdk;
    // Whether the class has an Update or OnGui of its own; the engine skips the empty ones.
    bool updates = true;
    bool drawsGui = true;

    const FieldInfo* FindField(std::string_view field) const;
    const OperationInfo* FindOperation(std::string_view operation) const;
};

namespace detail {

template <class M>
struct FieldTraits;

template <>
struct FieldTraits<bool> {
    static constexpr FieldKind kind = FieldKind::Bool;
    static bool From(const Value& v, const std::string& name);
    static Value To(bool v) { return v; }
};
template <>
struct FieldTraits<int> {
    static constexpr FieldKind kind = FieldKind::Int;
    static int From(const Value& v, const std::string& name);
    static Value To(int v) { return static_cast<std::int64_t>(v); }
};
// A flag that another thread writes: read and written whole.
template <>
struct FieldTraits<std::atomic<std::int32_t>> {
    static constexpr FieldKind kind = FieldKind::Int;
    static std::int32_t From(const Value& v, const std::string& name) {
        return FieldTraits<int>::From(v, name);
    }
    static Value To(const std::atomic<std::int32_t>& v) {
        return static_cast<std::int64_t>(v.load());
    }
};
template <>
struct FieldTraits<float> {
    static constexpr FieldKind kind = FieldKind::Float;
    static float From(const Value& v, const std::string& name);
    static Value To(float v) { return static_cast<double>(v); }
};
template <>
struct FieldTraits<double> {
    static constexpr FieldKind kind = FieldKind::Float;
    static double From(const Value& v, const std::string& name);
    static Value To(double v) { return v; }
};
template <>
struct FieldTraits<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
    static std::string From(const Value& v, const std::string& name);
    static Value To(const std::string& v) { return v; }
};
template <>
struct FieldTraits<GameObject*> {
    static constexpr FieldKind kind = FieldKind::Object;
    static GameObject* From(const Value& v, const std::string& name);
    static Value To(GameObject* v) { return v; }
};
template <>
struct FieldTraits<std::vector<GameObject*>> {
    static constexpr FieldKind kind = FieldKind::ObjectList;
    static std::vector<GameObject*> From(const Value& v, const std::string& name);
    static Value To(const std::vector<GameObject*>& v) { return v; }
};
template <>
struct FieldTraits<std::vector<std::string>> {
    static constexpr FieldKind kind = FieldKind::StringList;
    static std::vector<std::string> From(const Value& v, const std::string& name);
    static Value To(const std::vector<std::string>& v) { return v; }
};

}  // namespace detail

template <class T>
class TypeInfo {
public:
    explicit TypeInfo(ClassInfo& info) : info_(info) {}

    TypeInfo& Name(std::string name) {
        info_.name = std::move(name);
        return *this;
    }

    template <class M>
    TypeInfo& Field(std::string name, M T::*member) {
        using Traits = detail::FieldTraits<std::remove_cv_t<M>>;
        info_.fields.push_back(FieldInfo{
            name,
            Traits::kind,
            [member, name](Component& c, const Value& v) {
                static_cast<T&>(c).*member = Traits::From(v, name);
            },
            [member](const Component& c) { return Traits::To(static_cast<const T&>(c).*member); },
        });
        return *this;
    }

    TypeInfo& Operation(std::string name, void (T::*fn)(), Access access = Access::Public) {
        Find(name, access).call = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
        return *this;
    }

    TypeInfo& Operation(std::string name, void (T::*fn)(GameObject&),
                        Access access = Access::Public) {
        Find(name, access).callWithObject = [fn](Component& c, GameObject& o) {
            (static_cast<T&>(c).*fn)(o);
        };
        return *this;
    }

    // An operation that takes one text argument (a state name, an event name).
    TypeInfo& Operation(std::string name, void (T::*fn)(const std::string&),
                        Access access = Access::Public) {
        Find(name, access).callWithText = [fn](Component& c, const std::string& text) {
            (static_cast<T&>(c).*fn)(text);
        };
        return *this;
    }

    TypeInfo& Uses(std::string sdk) {
        info_.sdk = std::move(sdk);
        return *this;
    }

    TypeInfo& AfterFirstSceneLoad(void (*fn)()) {
        info_.afterFirstSceneLoad = fn;
        return *this;
    }

private:
    OperationInfo& Find(const std::string& name, Access access) {
        for (auto& op : info_.operations) {
            if (op.name == name) {
                op.access = access;
                return op;
            }
        }
        info_.operations.push_back(OperationInfo{name, access, {}, {}, {}});
        return info_.operations.back();
    }
    ClassInfo& info_;
};

// The class's registry entry, built once from T::Describe.
template <class T>
const ClassInfo& ClassOf() {
    static const ClassInfo info = [] {
        ClassInfo i;
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            i.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        }
        // &T::Update names Component's own until T or a base between overrides it.
        i.updates = !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
        i.drawsGui = !std::is_same_v<decltype(&T::OnGui), void (Component::*)()>;
        TypeInfo<T> t(i);
        T::Describe(t);
        return i;
    }();
    return info;
}

// Classes by type name, for scene files and scripted calls.
class Registry {
public:
    static Registry& Global();

    template <class T>
    void Add() {
        Add(ClassOf<T>());
    }
    void Add(const ClassInfo& info);
    const ClassInfo* Find(std::string_view name) const;
    std::vector<const ClassInfo*> Classes() const;

private:
    std::map<std::string, const ClassInfo*, std::less<>> byName_;
    std::vector<const ClassInfo*> ordered_;
};

}  // namespace xpromo::platform
