#pragma once
// Scene objects: a name, an active flag, a parent and ordered children, a position and a UI
// rectangle, and the components they own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/platform/component.h"

namespace xpromo::platform {

// Bumped whenever any object gains or loses a component or a child, is made or destroyed, or
// changes its active flag: lists built from the hierarchy stay valid while it holds still.
std::uint64_t HierarchyGeneration();

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

class GameObject {
public:
    GameObject(std::string name, Engine* engine);
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    // Destroys the components (each gets OnDestroy through the engine) and the children.
    ~GameObject();

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool ActiveSelf() const { return active_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    GameObject* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& Children() const { return children_; }
    GameObject& CreateChild(std::string name);
    // Hands over ownership of a direct child; nullptr when `child` is not one.
    std::unique_ptr<GameObject> DetachChild(const GameObject& child);
    // A descendant by relative path, e.g. "Panels/Portrait"; nullptr when absent.
    GameObject* Find(std::string_view path) const;
    // Names from the root, joined with '/'.
    std::string Path() const;

    Vec3 position;
    Rect rect;

    template <class T>
    T& AddComponent() {
        return static_cast<T&>(AddComponent(ClassOf<T>()));
    }
    // Creates a component of a registered class with its field defaults.
    Component& AddComponent(const ClassInfo& info);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        }
        return nullptr;
    }

    // Components of type T on the active part of this subtree, in hierarchy order: this object
    // first, then its children depth first. Nothing when this object is inactive in hierarchy.
    template <class T>
    std::vector<T*> GetComponentsInChildren() const {
        std::vector<T*> out;
        if (ActiveInHierarchy())
            Collect(out);
        return out;
    }

    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
    Engine* GetEngine() const { return engine_; }
    WeakRef<GameObject> Weak() { return WeakRef<GameObject>(this, alive_); }

private:
    template <class T>
    void Collect(std::vector<T*>& out) const {
        if (!active_)
            return;
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()))
                out.push_back(t);
        }
        for (auto& child : children_)
            child->Collect(out);
    }

    std::string name_;
    bool active_ = true;
    Engine* engine_ = nullptr;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    AliveToken alive_ = MakeAliveToken();
};

// The first active component of type T in the running engine's loaded scenes, in hierarchy
// order; nullptr when there is none.
template <class T>
T* FindFirstActive() {
    Engine* engine = Engine::Current();
    if (!engine)
        return nullptr;
    for (GameObject* root : engine->RootObjects()) {
        auto found = root->GetComponentsInChildren<T>();
        if (!found.empty())
            return found.front();
    }
    return nullptr;
}

}  // namespace xpromo::platform
