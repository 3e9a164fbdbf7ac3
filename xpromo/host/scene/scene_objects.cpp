// Scene objects and loading: the list of scenes, the root objects of the loaded one, waking
// and starting components, broadcasting hooks to them, and destroying objects.
#include "xpromo/host/scene/scene_objects.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "xpromo/host/scene/scene_file.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::host {

using platform::Component;
using platform::GameObject;

namespace {

// Parents come before their children. An inactive object hides its whole subtree: an active
// Portrait under an inactive Panels is not collected. Weak references let a hook destroy
// components while a list is being walked.
void CollectActive(GameObject& object, std::vector<platform::WeakRef<Component>>& out) {
    if (!object.ActiveSelf())
        return;
    for (auto& c : object.Components())
        out.push_back(c->Weak());
    for (auto& child : object.Children())
        CollectActive(*child, out);
}

}  // namespace

// Treats a component whose destruction has begun as already gone, even though its weak reference
// can still be read.
Component* LiveComponent(const platform::WeakRef<Component>& ref) {
    Component* c = ref.Get();
    return c && !c->EngineState().destroying ? c : nullptr;
}

SceneObjects::SceneObjects(Dispatch& dispatch, platform::Engine& engine,
                           std::function<bool(const platform::ClassInfo&)> runAfterFirstSceneLoad)
    : dispatch_(dispatch),
      engine_(engine),
      runAfterFirstSceneLoad_(std::move(runAfterFirstSceneLoad)) {}

std::vector<GameObject*> SceneObjects::Roots() const {
    std::vector<GameObject*> out;
    out.reserve(roots_.size());
    for (auto& r : roots_)
        out.push_back(r.get());
    return out;
}

const SceneObjects::ActiveLists& SceneObjects::CurrentLists() {
    const std::uint64_t generation = platform::HierarchyGeneration();
    if (!active_ || generation != activeGeneration_) {
        // Builds a new object instead of clearing the old one, because a pass further up the stack
        // may still be walking it.
        auto lists = std::make_shared<ActiveLists>();
        for (auto& root : roots_)
            CollectActive(*root, lists->all);
        for (const auto& ref : lists->all) {
            const Component* c = ref.Get();
            // updaters and guis are picked from all in order, so frame hooks skip the other
            // components yet keep parents first.
            if (c && c->Class().updates)
                lists->updaters.push_back(ref);
            if (c && c->Class().drawsGui)
                lists->guis.push_back(ref);
        }
        Retire();
        active_ = std::move(lists);
        activeGeneration_ = generation;
    }
    return *active_;
}

std::shared_ptr<const SceneObjects::ComponentList> SceneObjects::ActiveComponents() {
    CurrentLists();
    // An aliasing pointer: it points at the full list but keeps the whole ActiveLists alive.
    return {active_, &active_->all};
}

void SceneObjects::Retire() {
    // Only frame passes walk the lists by plain reference. Outside them nothing needs parking,
    // since other walkers hold a shared_ptr.
    if (framePasses_ > 0 && active_)
        retired_.push_back(std::move(active_));
}

namespace {

// A list built at `generation` holds only components of active objects; only a change since
// (by a hook of this pass) can have made one inactive.
bool StillActive(const Component& c, std::uint64_t generation) {
    // The cheap comparison comes first, so an unchanged hierarchy costs no check of the object's
    // parents.
    return platform::HierarchyGeneration() == generation || c.Object().ActiveInHierarchy();
}

}  // namespace

void SceneObjects::RootsChanged() {
    // The lists are dropped even if the generation has not moved, because a root joining or
    // leaving roots_ changes what CollectActive would find.
    Retire();
    active_.reset();
    settledGeneration_ = 0;
}

void SceneObjects::Wake(const ComponentList& list, std::uint64_t generation) {
    for (auto& ref : list) {
        // Looked up again for each entry, as an earlier Awake may have destroyed or deactivated
        // this one.
        Component* c = LiveComponent(ref);
        if (!c || c->EngineState().awoken || !StillActive(*c, generation))
            continue;
        // Set before the call, so a pass entered from inside Awake does not wake the component
        // twice.
        c->EngineState().awoken = true;
        dispatch_.Guard([c] { c->Awake(); });
    }
}

// Late wakers (inactive at load, or added from code) wake here; everyone starts here.
void SceneObjects::WakeAndStart() {
    // Checked before taking a snapshot: this runs several times a frame.
    if (active_ && settledGeneration_ == activeGeneration_ &&
        platform::HierarchyGeneration() == activeGeneration_)
        return;
    // Holds the snapshot while hooks run; they may create objects and so replace active_.
    const auto list = ActiveComponents();
    // Every component of an unchanged hierarchy already woke and started.
    if (settledGeneration_ == activeGeneration_)
        return;
    const std::uint64_t generation = activeGeneration_;
    // The whole list wakes before the first Start, so Start can rely on the other listed
    // components that were still active having had their Awake.
    Wake(*list, generation);
    for (auto& ref : *list) {
        Component* c = LiveComponent(ref);
        if (!c)
            continue;
        auto& state = c->EngineState();
        // Components added by these hooks are not in the list and wait for a later call.
        if (!state.awoken || state.started || !StillActive(*c, generation))
            continue;
        state.started = true;
        dispatch_.Guard([c] { c->Start(); });
    }
    // Settled only if the hooks left everything as it was. If one moves the generation from 7 to
    // 8, or RootsChanged drops the list, the next call makes another pass.
    if (platform::HierarchyGeneration() == generation && active_ && list.get() == &active_->all)
        settledGeneration_ = generation;
}

// Takes the generation by value, because a hook can cause the lists to be rebuilt and
// activeGeneration_ to change in the middle of the pass.
template <typename Hook>
void SceneObjects::RunStarted(const ComponentList& list, std::uint64_t generation,
                              const Hook& hook) {
    for (auto& ref : list) {
        Component* c = LiveComponent(ref);
        if (!c || !c->EngineState().started || !StillActive(*c, generation))
            continue;
        dispatch_.Guard([&] { hook(*c); });
    }
}

void SceneObjects::ForEachStarted(const std::function<void(Component&)>& hook) {
    const auto list = ActiveComponents();
    // activeGeneration_ is read after ActiveComponents has refreshed it, so it belongs to this
    // list.
    RunStarted(*list, activeGeneration_, hook);
}

void SceneObjects::ForEachStarted(FrameHook which) {
    const ActiveLists& lists = CurrentLists();
    const ComponentList& list = which == FrameHook::Update ? lists.updaters : lists.guis;
    if (list.empty())
        return;
    // The lists stay while the hooks run, without a shared_ptr's atomic count twice a frame:
    // lists replaced meanwhile are retired until the outermost pass returns.
    struct Pass {
        SceneObjects& scene;
        explicit Pass(SceneObjects& s) : scene(s) { ++scene.framePasses_; }
        ~Pass() {
            // Passes can nest: an inner one takes the count from 2 to 1 and leaves the retired
            // lists for the outer one. Being in a destructor, this also happens when a hook
            // throws.
            if (--scene.framePasses_ == 0)
                scene.retired_.clear();
        }
    } pass(*this);
    if (which == FrameHook::Update)
        RunStarted(list, activeGeneration_, [](Component& c) { c.Update(); });
    else
        RunStarted(list, activeGeneration_, [](Component& c) { c.OnGui(); });
}

void SceneObjects::Broadcast(const std::function<void(Component&)>& hook) {
    Dispatch::Entered entered(dispatch_);
    const auto list = ActiveComponents();
    const std::uint64_t generation = activeGeneration_;
    for (auto& ref : *list) {
        Component* c = LiveComponent(ref);
        // Asks for awoken, not started, so a broadcast reaches components still waiting for their
        // Start.
        if (!c || !c->EngineState().awoken || !StillActive(*c, generation))
            continue;
        dispatch_.Guard([&] { hook(*c); });
    }
}

int SceneObjects::AddSceneFile(const std::filesystem::path& path) {
    SceneEntry entry;
    entry.isFile = true;
    entry.file = path;
    // "levels/board.json" is listed as "board". The file is read at each load, so a missing one is
    // noticed there and not here.
    entry.name = path.stem().string();
    scenes_.push_back(std::move(entry));
    return SceneCount() - 1;
}

int SceneObjects::AddSceneJson(std::string json, std::string name) {
    SceneEntry entry;
    entry.json = std::move(json);
    entry.name = std::move(name);
    scenes_.push_back(std::move(entry));
    return SceneCount() - 1;
}

void SceneObjects::LoadScene(int index) {
    if (index < 0 || index >= SceneCount()) {
        // Thrown to the caller right away, even when the load itself would be deferred. Scenes are
        // only appended, so a checked index stays valid until then.
        throw std::out_of_range(
            fmt::format("LoadScene: there is no scene {} (the list has {})", index, SceneCount()));
    }
    // Loading destroys the current roots, which must not happen while a hook of one of them is
    // running.
    if (dispatch_.Dispatching()) {
        dispatch_.Defer([this, index] { LoadSceneNow(index); });
    } else {
        LoadSceneNow(index);
    }
}

void SceneObjects::LoadSceneNow(int index) {
    const SceneEntry& entry = scenes_.at(static_cast<std::size_t>(index));
    std::string origin =
        entry.isFile ? "scene file '" + entry.file.string() + "'" : "scene '" + entry.name + "'";
    std::string text =
        entry.isFile ? ReadRegularFileText(entry.file, kMaxSceneFileBytes) : entry.json;
    // Built in full before the old scene is touched: a missing or faulty file throws here and
    // leaves the current scene in place.
    auto built = BuildScene(text, origin, &engine_, platform::Registry::Global());

    Dispatch::Entered entered(dispatch_);
    DestroyRoots();
    activeScene_ = index;
    // Objects made by OnDestroy hooks of the old scene stay, ahead of the new ones.
    for (auto& r : built)
        roots_.push_back(std::move(r));
    RootsChanged();
    const auto list = ActiveComponents();
    // Only Awake runs as part of the load; Start waits for the next WakeAndStart.
    Wake(*list, activeGeneration_);
    if (!firstSceneLoaded_) {
        // Set before the hooks, so they run for one load at most. A first load that fails in
        // BuildScene does not use it up.
        firstSceneLoaded_ = true;
        for (const platform::ClassInfo* info : platform::Registry::Global().Classes()) {
            // The registry is the process's and holds classes of every engine so far: a hook
            // whose SDK this engine lacks is not this engine's to run.
            const bool sdkHere = info->sdk.empty() || engine_.Sdks().Has(info->sdk);
            if (info->afterFirstSceneLoad && sdkHere &&
                (!runAfterFirstSceneLoad_ || runAfterFirstSceneLoad_(*info))) {
                dispatch_.Guard(info->afterFirstSceneLoad);
            }
        }
    }
}

GameObject& SceneObjects::CreateObject(std::string name) {
    roots_.push_back(std::make_unique<GameObject>(std::move(name), &engine_));
    RootsChanged();
    // The object is held by a unique_ptr, so the reference stays good when roots_ grows.
    return *roots_.back();
}

GameObject* SceneObjects::Find(std::string_view path) const {
    return FindInRoots(roots_, path);
}

void SceneObjects::Destroy(GameObject& object) {
    if (!OwnsObject(object)) {
        throw std::invalid_argument("DestroyObject: '" + object.Name() +
                                    "' is not an object of the loaded scene");
    }
    // The object may be gone by the time this runs, for instance when Destroy was called twice;
    // the weak reference then turns the second call into nothing.
    dispatch_.RunOutsideDispatch([this, ref = object.Weak()] {
        if (GameObject* o = ref.Get())
            DestroyNow(*o);
    });
}

void SceneObjects::DestroyNow(GameObject& object) {
    // The object leaves the tree before it is destroyed, so its OnDestroy hooks no longer find it
    // there. If neither branch finds it, owned stays empty and nothing is destroyed.
    std::unique_ptr<GameObject> owned;
    if (GameObject* parent = object.Parent()) {
        owned = parent->DetachChild(object);
    } else {
        auto it = std::find_if(roots_.begin(), roots_.end(),
                               [&](const auto& r) { return r.get() == &object; });
        if (it != roots_.end()) {
            owned = std::move(*it);
            roots_.erase(it);
            RootsChanged();
        }
    }
    Dispatch::Entered entered(dispatch_);
    // Explicit because entered, declared later, would otherwise end before owned does, and the
    // hooks would run outside it.
    owned.reset();
}

bool SceneObjects::OwnsObject(const GameObject& object) const {
    // Ownership is decided by the topmost parent, so an object in a detached tree does not count
    // as part of the scene.
    const GameObject* top = &object;
    while (top->Parent())
        top = top->Parent();
    return std::any_of(roots_.begin(), roots_.end(), [&](const auto& r) { return r.get() == top; });
}

void SceneObjects::DestroyRoots() {
    // Moved out first: an OnDestroy hook may create objects, which then go into the emptied roots_
    // and not into the vector being walked.
    auto old = std::move(roots_);
    roots_.clear();
    RootsChanged();
    for (auto& r : old)
        r.reset();
}

void SceneObjects::DestroyAll() {
    DestroyRoots();
    roots_.clear();  // anything an OnDestroy made
    RootsChanged();
}

}  // namespace xpromo::host
