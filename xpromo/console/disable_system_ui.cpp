// The immersive-mode switch: collecting the Java handles on the main thread and applying the
// flags on Android's UI thread.
#include "xpromo/console/disable_system_ui.h"

#include <array>

#include "xpromo/platform/engine.h"

namespace xpromo::console {

namespace {

// The bridge when this app runs on Android, else null.
platform::AndroidBridge* AndroidOrNull(platform::Engine& engine) {
    auto* bridge = engine.Sdks().Find<platform::AndroidBridge>();
    return bridge && bridge->IsAndroid() ? bridge : nullptr;
}

}  // namespace

// Each handle is obtained from the one before it: player class, activity, window, decor view. The
// view is left in viewInstance, where Run picks it up later on the UI thread.
void DisableSystemUI::DisableNavUI() {
    platform::Engine* engine = platform::Engine::Current();
    if (!engine)
        return;
    platform::AndroidBridge* android = AndroidOrNull(*engine);
    if (!android)
        return;
    engine->Log().Info("method called first");
    const platform::JavaRef player = android->OpenClass(android->PlayerClassName());
    try {
        engine->Log().Info("method called second");
        activityInstance = android->GetStaticObjectField(player, "currentActivity");
        windowInstance = android->Call(activityInstance, "getWindow", {});
        // The view has to be stored before Run is posted, since Run returns without applying
        // anything when it finds no view.
        viewInstance.Store(android->Call(windowInstance, "getDecorView", {}));
        const RunPtr run = &DisableSystemUI::Run;
        const std::array<platform::JavaArg, 1> runnable = {android->MakeRunnable(run)};
        android->Call(activityInstance, "runOnUiThread", runnable);
    } catch (...) {
        android->ReleaseClass(player);
        throw;
    }
    android->ReleaseClass(player);
}

// As a plain function pointer Run gets no arguments, so it looks up the engine and the view afresh
// and gives up quietly if either is gone.
void DisableSystemUI::Run() {
    platform::Engine* engine = platform::Engine::Current();
    if (!engine)
        return;
    engine->Log().Info("called first");
    const platform::JavaRef view = viewInstance.Load();
    if (!view)
        return;
    const std::array<platform::JavaArg, 1> flags = {kImmersiveFlags};
    engine->Sdks().Get<platform::AndroidBridge>().Call(view, "setSystemUiVisibility", flags);
}

// A Run still pending after this loads an empty view and returns early.
void DisableSystemUI::ForgetHandles() {
    activityInstance.reset();
    windowInstance.reset();
    viewInstance.Store(nullptr);
}

}  // namespace xpromo::console
