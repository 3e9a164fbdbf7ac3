#pragma once
// Scene objects and loading: the list of scenes, the root objects of the loaded one, waking
// and starting components, broadcasting hooks to them, and destroying objects.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/host/core/dispatch.h"
#include "xpromo/platform/component.h"
#include "xpromo/platform/engine.h"
#include "xpromo/platform/object.h"
#include "xpromo/platform/registry.h"

namespace xpromo::host {

// A component that may still receive hooks: alive and not being destroyed.
platform::Component* LiveComponent(const platform::WeakRef<platform::Component>& ref);

class SceneObjects final : public platform::SceneLoader {
public:
    // Objects belong to `engine`; `runAfterFirstSceneLoad` picks the classes whose
    // after-first-scene-load operation runs (empty: every one).
    SceneObjects(Dispatch& dispatch, platform::Engine& engine,
                 std::function<bool(const platform::ClassInfo&)> runAfterFirstSceneLoad);
    SceneObjects(const SceneObjects&) = delete;
    SceneObjects& operator=(const SceneObjects&) = delete;

    // platform::SceneLoader
    int SceneCount() const override { return static_cast<int>(scenes_.size()); }
    int ActiveSceneIndex() const override { return activeScene_; }
    // From inside a dispatch the load waits until the outermost one has returned.
    void LoadScene(int index) override;

    int AddSceneFile(const std::filesystem::path& path);
    int AddSceneJson(std::string json, std::string name);
    platform::GameObject& CreateObject(std::string name);
    platform::GameObject* Find(std::string_view path) const;
    // Throws std::invalid_argument for an object that is not of this scene.
    void Destroy(platform::GameObject& object);
    std::vector<platform::GameObject*> Roots() const;

    // Wakes components that became active and starts every woken one not started yet.
    void WakeAndStart();
    // Runs hook on every started component active in the hierarchy, each guarded.
    void ForEachStarted(const std::function<void(platform::Component&)>& hook);
    // The same for a frame's hooks, skipping the classes that do not define them.
    enum class FrameHook { Update, OnGui };
    void ForEachStarted(FrameHook hook);
    // Runs hook on every woken component active in the hierarchy, as one dispatch.
    void Broadcast(const std::function<void(platform::Component&)>& hook);
    // Destroys every object, and what their OnDestroy hooks made (the engine is going).
    void DestroyAll();

private:
    // Destroys the roots in order; objects that their OnDestroy hooks make land in roots_.
    void DestroyRoots();
    struct SceneEntry {
        bool isFile = false;
        std::filesystem::path file;
        std::string json;
        std::string name;
    };

    using ComponentList = std::vector<platform::WeakRef<platform::Component>>;
    struct ActiveLists {
        ComponentList all, updaters, guis;
    };
    // The lists of the hierarchy as it is now, built again when it changed.
    const ActiveLists& CurrentLists();
    // Components of the active objects, in hierarchy order; rebuilt only when the hierarchy
    // changed. Callers hold the snapshot while hooks run, since a hook may change the hierarchy.
    std::shared_ptr<const ComponentList> ActiveComponents();
    // During a frame's hooks, keeps the lists about to be replaced (see ForEachStarted).
    void Retire();
    // A template, so that a frame's hooks are called directly (defined where they are used).
    template <typename Hook>
    void RunStarted(const ComponentList& list, std::uint64_t generation, const Hook& hook);
    // Wakes the components of a list built at `generation`.
    void Wake(const ComponentList& list, std::uint64_t generation);
    // The roots were added to or taken from: the list is built again and started again.
    void RootsChanged();
    void LoadSceneNow(int index);
    void DestroyNow(platform::GameObject& object);
    bool OwnsObject(const platform::GameObject& object) const;

    Dispatch& dispatch_;
    platform::Engine& engine_;
    std::function<bool(const platform::ClassInfo&)> runAfterFirstSceneLoad_;
    std::vector<SceneEntry> scenes_;
    // Set by LoadSceneNow once the new roots are in; -1 until the first load.
    int activeScene_ = -1;
    // Set by the first load after its components woke; the after-first-scene-load operations
    // run then and never again.
    bool firstSceneLoaded_ = false;
    // Owned here. CreateObject appends at any time; loads and Destroy remove objects only
    // outside a dispatch (they wait for the outermost one), so a hook's own object stays
    // alive while it runs. Objects that the old scene's OnDestroy hooks made stay, ahead of
    // the new scene's.
    std::vector<std::unique_ptr<platform::GameObject>> roots_;
    std::shared_ptr<const ActiveLists> active_;
    // Frame hook passes under way, and the lists replaced since the outermost one began.
    int framePasses_ = 0;
    std::vector<std::shared_ptr<const ActiveLists>> retired_;
    std::uint64_t activeGeneration_ = 0;
    // The generation whose components have all woken and started; 0 for none.
    std::uint64_t settledGeneration_ = 0;
};

}  // namespace xpromo::host
