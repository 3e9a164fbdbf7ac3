/*
 * Keeps a tree of scene objects in which a parent owns its children and a child points back at its
 * parent without owning it. Walks up the parent pointers answer activity and path questions, and
 * walks down the children resolve paths. Changes to the tree's shape, components or active flags
 * bump one process-wide counter, which tells holders of cached lists to rebuild them.
 */
#include "xpromo/platform/object.h"

#include <atomic>
#include <stdexcept>

namespace xpromo::platform {

namespace {

// Relaxed access keeps the count itself exact across threads but orders no other memory, so a new
// count says nothing about seeing the matching tree change from another thread.
std::atomic<std::uint64_t> generation{1};

void HierarchyChanged() {
    generation.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t HierarchyGeneration() {
    return generation.load(std::memory_order_relaxed);
}

GameObject::GameObject(std::string name, Engine* engine) : name_(std::move(name)), engine_(engine) {
    HierarchyChanged();
}

GameObject::~GameObject() {
    // Bumped here and again at the end, so a list rebuilt by code that runs during the teardown is
    // outdated once more when the teardown finishes.
    HierarchyChanged();
    // Children first, then this object's components, newest first.
    children_.clear();
    while (!components_.empty()) {
        Component& c = *components_.back();
        // The flag is set before the engine is told, so a component whose destruction is already
        // under way is not announced twice. It stays in the list until the call returns.
        if (engine_ && !c.EngineState().destroying) {
            c.EngineState().destroying = true;
            engine_->ComponentDestroying(c);
        }
        components_.pop_back();
    }
    HierarchyChanged();
}

void GameObject::SetActive(bool active) {
    // Setting the value it already has leaves cached lists valid.
    if (active_ != active)
        HierarchyChanged();
    active_ = active;
}

bool GameObject::ActiveInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_) {
        if (!o->active_)
            return false;
    }
    return true;
}

GameObject& GameObject::CreateChild(std::string name) {
    auto child = std::make_unique<GameObject>(std::move(name), engine_);
    child->parent_ = this;
    // The vector holds pointers, so the returned reference survives later growth of the list.
    children_.push_back(std::move(child));
    HierarchyChanged();
    return *children_.back();
}

std::unique_ptr<GameObject> GameObject::DetachChild(const GameObject& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != &child)
            continue;
        std::unique_ptr<GameObject> out = std::move(*it);
        children_.erase(it);
        // With the parent cleared, Path() of the detached object starts at its own name. A caller
        // that drops the result destroys the whole subtree.
        out->parent_ = nullptr;
        HierarchyChanged();
        return out;
    }
    return nullptr;
}

// Takes one name per round: "Panels/Portrait" finds the child "Panels", then "Portrait" below it.
// An empty path returns this object. Among children of the same name the first wins and there is
// no backtracking, so a match under the second one is not found.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const GameObject* next = nullptr;
        for (auto& child : at->children_) {
            if (child->name_ == part) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return const_cast<GameObject*>(at);
}

std::string GameObject::Path() const {
    return parent_ ? parent_->Path() + "/" + name_ : name_;
}

Component& GameObject::AddComponent(const ClassInfo& info) {
    if (!info.create) {
        throw std::invalid_argument("component class '" + info.name + "' cannot be created");
    }
    auto component = info.create();
    component->object_ = this;
    // Kept by address, so the class entry must outlive the component.
    component->class_ = &info;
    components_.push_back(std::move(component));
    HierarchyChanged();
    return *components_.back();
}

}  // namespace xpromo::platform
