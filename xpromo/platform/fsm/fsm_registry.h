#pragma once
// One registry entry per state-machine action class: its type name, its inputs (set from the
// graphs' stored values) and what the runtime's editor shows of it. Declared next to the class
// as a static Describe:
//
//   static void Describe(platform::fsm::ActionType<Wait>& t) {
//       t.Name("Wait").Category("time").Tooltip("Waits.").Input("seconds", &Wait::seconds);
//   }
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "xpromo/platform/fsm/fsm.h"
#include "xpromo/platform/registry.h"
#include "xpromo/platform/ui/sprite.h"

namespace xpromo::platform::fsm {

struct SliderRange {
    float min = 0, max = 1;
};

// How the editor presents one input. Nothing here limits the values the runtime accepts.
struct EditorHints {
    bool required = false;
    // For an object input: the editor asks for an object that has this component.
    std::string needsComponent;
    // Inputs with the same list label are shown as one list, each input one column of it.
    std::string listLabel;
    std::string columnLabel;
    std::optional<SliderRange> slider;  // per entry, for a list
};

struct InputInfo {
    std::string name;
    std::string type;  // the stored value's kind, as the reference names it ("float list", ...)
    EditorHints editor;
    // Throws std::invalid_argument when the stored value does not fit the input.
    std::function<void(Action&, const nlohmann::json&, const SceneLookup&)> set;
    // The input's value as a graph would store it (an object by its name), for the reference.
    std::function<void(const Action&, nlohmann::json&)> get;
};

struct ActionClass {
    std::string name;  // how a state lists the action: {"type": name, "inputs": {...}}
    std::string category;
    std::string tooltip;
    std::function<std::unique_ptr<Action>()> create;
    std::vector<InputInfo> inputs;

    const InputInfo* FindInput(std::string_view input) const;
};

namespace detail {

// A stored value as an input type. `name` is the input's, for the message.
template <class M>
struct InputTraits;

template <>
struct InputTraits<FloatVar> {
    static constexpr const char* kType = "float";
    static void To(const FloatVar& v, nlohmann::json& out);
    static FloatVar From(const nlohmann::json& v, const SceneLookup&, const std::string& name);
};
template <>
struct InputTraits<BoolVar> {
    static constexpr const char* kType = "bool";
    static void To(const BoolVar& v, nlohmann::json& out);
    static BoolVar From(const nlohmann::json& v, const SceneLookup&, const std::string& name);
};
// An object path, or null for none.
template <>
struct InputTraits<ObjectVar> {
    static constexpr const char* kType = "object";
    static void To(const ObjectVar& v, nlohmann::json& out);
    static ObjectVar From(const nlohmann::json& v, const SceneLookup& scene,
                          const std::string& name);
};
// "owner", an object path, or null for no input.
template <>
struct InputTraits<OwnerOrObject> {
    static constexpr const char* kType = "owner or object";
    static void To(const OwnerOrObject& v, nlohmann::json& out);
    static OwnerOrObject From(const nlohmann::json& v, const SceneLookup& scene,
                              const std::string& name);
};
template <>
struct InputTraits<std::vector<FloatVar>> {
    static constexpr const char* kType = "float list";
    static void To(const std::vector<FloatVar>& v, nlohmann::json& out);
    static std::vector<FloatVar> From(const nlohmann::json& v, const SceneLookup&,
                                      const std::string& name);
};
// Sprite names of the scene, null for an empty entry.
template <>
struct InputTraits<std::vector<SpriteRef>> {
    static constexpr const char* kType = "sprite list";
    static void To(const std::vector<SpriteRef>& v, nlohmann::json& out);
    static std::vector<SpriteRef> From(const nlohmann::json& v, const SceneLookup& scene,
                                       const std::string& name);
};

}  // namespace detail

template <class T>
class ActionType {
public:
    explicit ActionType(ActionClass& info) : info_(info) {}

    ActionType& Name(std::string name) {
        info_.name = std::move(name);
        return *this;
    }
    ActionType& Category(std::string category) {
        info_.category = std::move(category);
        return *this;
    }
    ActionType& Tooltip(std::string tooltip) {
        info_.tooltip = std::move(tooltip);
        return *this;
    }

    template <class M>
    ActionType& Input(std::string name, M T::*member) {
        using Traits = detail::InputTraits<std::remove_cv_t<M>>;
        info_.inputs.push_back(InputInfo{
            name,
            Traits::kType,
            {},
            [member, name](Action& a, const nlohmann::json& v, const SceneLookup& scene) {
                static_cast<T&>(a).*member = Traits::From(v, scene, name);
            },
            [member](const Action& a, nlohmann::json& out) {
                Traits::To(static_cast<const T&>(a).*member, out);
            },
        });
        return *this;
    }

    // Editor hints for the input declared last.
    ActionType& Required() {
        Last().required = true;
        return *this;
    }
    ActionType& NeedsComponent(std::string component) {
        Last().needsComponent = std::move(component);
        return *this;
    }
    ActionType& InList(std::string listLabel, std::string columnLabel) {
        Last().listLabel = std::move(listLabel);
        Last().columnLabel = std::move(columnLabel);
        return *this;
    }
    ActionType& Slider(float min, float max) {
        Last().slider = SliderRange{min, max};
        return *this;
    }

private:
    EditorHints& Last() {
        if (info_.inputs.empty())
            throw std::logic_error("action '" + info_.name + "': editor hints before any input");
        return info_.inputs.back().editor;
    }
    ActionClass& info_;
};

// The action class's registry entry, built once from T::Describe.
template <class T>
const ActionClass& ClassOfAction() {
    static const ActionClass info = [] {
        ActionClass i;
        i.create = [] { return std::unique_ptr<Action>(std::make_unique<T>()); };
        ActionType<T> t(i);
        T::Describe(t);
        return i;
    }();
    return info;
}

// Action classes by type name, for the graphs a scene stores.
class ActionRegistry {
public:
    static ActionRegistry& Global();

    template <class T>
    void Add() {
        Add(ClassOfAction<T>());
    }
    // Throws std::invalid_argument when another class has the same name.
    void Add(const ActionClass& info);
    const ActionClass* Find(std::string_view name) const;
    std::vector<const ActionClass*> Classes() const;  // by name

private:
    std::map<std::string, const ActionClass*, std::less<>> byName_;
};

}  // namespace xpromo::platform::fsm
