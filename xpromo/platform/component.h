#pragma once
// The base of every component. Components override the hooks they need and reach the
// engine's services through the accessors below.
#include <string_view>

#include "xpromo/platform/engine.h"
#include "xpromo/platform/registry.h"
#include "xpromo/platform/weak_ref.h"

namespace xpromo::platform {

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    virtual void Awake() {}
    virtual void Start() {}  // once, before the component's first frame
    virtual void Update() {}
    virtual void OnGui() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnDestroy() {}

    GameObject& Object() const { return *object_; }
    const ClassInfo& Class() const { return *class_; }
    Engine& GetEngine() const;

    platform::Logger& Log() const { return GetEngine().Log(); }
    platform::SettingsStore& Settings() const { return GetEngine().Settings(); }
    platform::FileSystem& Files() const { return GetEngine().Files(); }
    platform::HttpClient& Http() const { return GetEngine().Http(); }
    platform::NetworkStatus& Network() const { return GetEngine().Network(); }
    platform::ScreenService& Screen() const { return GetEngine().Screen(); }
    platform::GameClock& Time() const { return GetEngine().Time(); }
    platform::WallClock& Wall() const { return GetEngine().Wall(); }
    platform::RandomSource& Random() const { return GetEngine().Random(); }
    platform::UrlOpener& Urls() const { return GetEngine().Urls(); }
    platform::SceneLoader& Scenes() const { return GetEngine().Scenes(); }
    platform::TextureFactory& Textures() const { return GetEngine().Textures(); }
    platform::ImageDecoder& Decoder() const { return GetEngine().Decoder(); }
    platform::ImmediateGui& Gui() const { return GetEngine().Gui(); }
    // An SDK of the build; throws std::logic_error when the engine has none installed.
    template <class T>
    T& Sdk() const {
        return GetEngine().Sdks().Get<T>();
    }

    // Calls this component's operation `operation` (by its registered name) later.
    void Invoke(std::string_view operation, double delaySeconds);
    void InvokeRepeating(std::string_view operation, double delaySeconds, double repeatSeconds);
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);

    WeakRef<Component> Weak() { return WeakRef<Component>(this, alive_); }
    template <class T>
    WeakRef<T> WeakAs() {
        return WeakRef<T>(static_cast<T*>(this), alive_);
    }

    // Lifecycle bookkeeping, for the engine only.
    struct Lifecycle {
        bool awoken = false;
        bool started = false;
        bool destroying = false;
    };
    Lifecycle& EngineState() { return lifecycle_; }

private:
    friend class GameObject;
    GameObject* object_ = nullptr;
    const ClassInfo* class_ = nullptr;
    Lifecycle lifecycle_;
    AliveToken alive_ = MakeAliveToken();
};

}  // namespace xpromo::platform
