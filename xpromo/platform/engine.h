#pragma once
// The engine as the components see it: services, delayed calls, routines, scene lookup.
//
// Rules every engine implementation keeps:
// - Delayed calls name an operation of the calling component's class. Calls due at the same
//   moment run in the order they were scheduled. Nothing cancels them but the destruction of
//   their component; no call ever reaches a destroyed component. A repeating call fires at
//   most once per step: ticks missed by a long frame are dropped, not caught up.
// - Routines run synchronously up to their first co_await. Destroying a component stops its
//   routines. Stopping a finished routine has no effect.
// - Deactivating a scene object stops nothing: its components' delayed calls and routines go
//   on; only the per-frame hooks (update, gui) skip inactive objects. A component that was
//   inactive when its scene loaded wakes and starts when it first becomes active.
// - An exception escaping a hook, a delayed call or a routine becomes one error line in the
//   log carrying the exception's message; the engine carries on.
#include <string_view>
#include <vector>

#include "xpromo/platform/http.h"
#include "xpromo/platform/image_decode.h"
#include "xpromo/platform/log.h"
#include "xpromo/platform/routine.h"
#include "xpromo/platform/sdk/sdk.h"
#include "xpromo/platform/services.h"

namespace xpromo::platform {

class Component;
class GameObject;

class Engine {
public:
    virtual ~Engine() = default;

    // The engine that is running, for static lookups such as a singleton's Instance.
    static Engine* Current();

    virtual Logger& Log() = 0;
    virtual SettingsStore& Settings() = 0;
    virtual FileSystem& Files() = 0;
    virtual HttpClient& Http() = 0;
    virtual NetworkStatus& Network() = 0;
    virtual ScreenService& Screen() = 0;
    virtual GameClock& Time() = 0;
    virtual WallClock& Wall() = 0;
    virtual RandomSource& Random() = 0;
    virtual UrlOpener& Urls() = 0;
    virtual SceneLoader& Scenes() = 0;
    virtual TextureFactory& Textures() = 0;
    // Decodes for routines; an InPlaceDecoder over Textures() keeps every decode on the main
    // thread.
    virtual ImageDecoder& Decoder() = 0;
    virtual ImmediateGui& Gui() = 0;
    virtual SdkSet& Sdks() = 0;

    virtual void Invoke(Component& target, std::string_view operation, double delaySeconds) = 0;
    virtual void InvokeRepeating(Component& target, std::string_view operation, double delaySeconds,
                                 double repeatSeconds) = 0;
    virtual RoutineHandle StartRoutine(Component& owner, Routine routine) = 0;
    virtual void StopRoutine(RoutineHandle handle) = 0;

    // Root objects of the loaded scenes, in scene order.
    virtual std::vector<GameObject*> RootObjects() = 0;

    // Called by a GameObject just before it deletes one of its components.
    virtual void ComponentDestroying(Component& component) = 0;

protected:
    static void SetCurrent(Engine* engine);
};

}  // namespace xpromo::platform
