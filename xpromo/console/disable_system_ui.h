#pragma once
// The immersive-mode switch of the test screen: hides Android's status and navigation bars by
// setting the decor view's system-UI visibility on Android's UI thread; nothing elsewhere.
#include <cstdint>
#include <mutex>

#include "xpromo/platform/sdk/android.h"

namespace xpromo::console {

// Static members only; nothing creates an instance. TestScene names it TestScene::DisableSystemUI.
class DisableSystemUI {
public:
    DisableSystemUI() = delete;

    // A handle that the UI thread reads while the main thread may replace it.
    class SharedHandle {
    public:
        platform::JavaRef Load() const {
            std::lock_guard lock(mutex_);
            return ref_;
        }
        void Store(platform::JavaRef ref) {
            std::lock_guard lock(mutex_);
            ref_ = std::move(ref);
        }

    private:
        mutable std::mutex mutex_;
        platform::JavaRef ref_;
    };

    // Written by DisableNavUI on the main thread, one step after another; cleared only by
    // ForgetHandles.
    static inline platform::JavaRef activityInstance;
    static inline platform::JavaRef windowInstance;
    // Written by DisableNavUI before it posts Run; read once by each Run on the UI thread, so a
    // pending Run applies the flags to the newest decor view.
    static inline SharedHandle viewInstance;

    static constexpr std::int32_t SYSTEM_UI_FLAG_HIDE_NAVIGATION = 2;
    static constexpr std::int32_t SYSTEM_UI_FLAG_LAYOUT_STABLE = 256;
    static constexpr std::int32_t SYSTEM_UI_FLAG_LAYOUT_HIDE_NAVIGATION = 512;
    static constexpr std::int32_t SYSTEM_UI_FLAG_LAYOUT_FULLSCREEN = 1024;
    static constexpr std::int32_t SYSTEM_UI_FLAG_IMMERSIVE = 2048;
    static constexpr std::int32_t SYSTEM_UI_FLAG_IMMERSIVE_STICKY = 4096;
    static constexpr std::int32_t SYSTEM_UI_FLAG_FULLSCREEN = 4;
    // Sticky immersive: stable layout under hidden navigation and status bars (5894).
    static constexpr std::int32_t kImmersiveFlags =
        SYSTEM_UI_FLAG_LAYOUT_STABLE | SYSTEM_UI_FLAG_LAYOUT_HIDE_NAVIGATION |
        SYSTEM_UI_FLAG_LAYOUT_FULLSCREEN | SYSTEM_UI_FLAG_HIDE_NAVIGATION |
        SYSTEM_UI_FLAG_FULLSCREEN | SYSTEM_UI_FLAG_IMMERSIVE_STICKY;

    // The delegate handed to the Java-runnable bridge; its only instance wraps Run.
    using RunPtr = void (*)();

    // Main thread: caches activity, window and decor view and posts Run to the UI thread. Does
    // nothing unless on Android. A failing Java step is passed on after the class is released.
    static void DisableNavUI();
    // UI thread: applies the immersive flags to the cached decor view, if any.
    static void Run();

    // Empties the three handles, as a new launch of the app finds them.
    static void ForgetHandles();
};

}  // namespace xpromo::console
