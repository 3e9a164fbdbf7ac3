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
    EditorHints editor;
    // Throws std::invalid_argument when the stored value does not fit the input.
    std::function<void(Action&, const nlohmann::json&, const SceneLookup&)> set;
};

struct ActionClass {
    std::string name;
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
    static FloatVar From(const nlohmann::json& v, const SceneLookup&, const std::string& name);
};
template <>
struct InputTraits<BoolVar> {
    static BoolVar From(const nlohmann::json& v, const SceneLookup&, const std::string& name);
};
// An object path, or null for none.
template <>
struct InputTraits<ObjectVar> {
    static ObjectVar From(const nlohmann::json& v, const SceneLookup& scene,
                          const std::string& name);
};
// "owner", an object path, or null for no input.
template <>
struct InputTraits<OwnerOrObject> {
    static OwnerOrObject From(const nlohmann::json& v, const SceneLookup& scene,
                              const std::string& name);
};
template <>
struct InputTraits<std::vector<FloatVar>> {
    static std::vector<FloatVar> From(const nlohmann::json& v, const SceneLookup&,
                                      const std::string& name);
};
// Sprite names of the scene, null for an empty entry.
template <>
struct InputTraits<std::vector<SpriteRef>> {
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
            {},
            [member, name](Action& a, const nlohmann::json& v, const SceneLookup& scene) {
                static_cast<T&>(a).*member = Traits::From(v, scene, name);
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

private:
    std::map<std::string, const ActionClass*, std::less<>> byName_;
};

}  // namespace xpromo::platform::fsm
