#pragma once
// Our engine: scene objects and components, the scheduler for delayed calls and routines,
// and the host services, under a virtual clock (tests) or the real clock (the command).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/host/core/journal.h"
#include "xpromo/host/core/log.h"
#include "xpromo/host/core/pump.h"
#include "xpromo/host/services/wall_clock.h"
#include "xpromo/platform/engine.h"
#include "xpromo/platform/object.h"

namespace xpromo::host {

class GuiBackend;

enum class ClockKind { Virtual, Real };

struct EngineOptions {
    ClockKind clock = ClockKind::Virtual;
    double frameSeconds = 1.0 / 60.0;
    // The app's data folder; created when missing. Empty: a fresh temporary folder that the
    // engine removes when it is destroyed.
    std::filesystem::path dataFolder;
    // Settings in SQLite below the data folder ("settings.sqlite") instead of in memory.
    bool persistentSettings = false;
    int screenWidth = 1080;
    int screenHeight = 1920;
    // Seed of the engine's random source; nullopt seeds from the system.
    std::optional<std::uint64_t> seed = 1;
    // Which classes' afterFirstSceneLoad operations run; empty runs every registered one that
    // needs no SDK or one installed in this engine (Sdks()).
    std::function<bool(const platform::ClassInfo&)> runAfterFirstSceneLoad;
    // Log and journal records that Captured() and Journal() keep; later ones are counted
    // (their Dropped()), so a long run's memory stays flat.
    std::size_t keptRecords = SIZE_MAX;
};

// How this engine keeps the rules of xpromo/platform/engine.h:
// - One loop on the main thread. Each step handles everything due at one instant: first
//   components that became active wake and start, then pumps are polled, then ready routines
//   run, then timers in (due time, scheduling order), draining ready routines after each, and
//   last the frame (Update, then OnGui) when one is due.
// - Components added from code, or inactive when their scene loaded, wake and start at the
//   first step in which they are active in the hierarchy.
// - A component gets OnDestroy only if it woke. From then on none of its delayed calls or
//   routines run, and it can start no new ones.
// - A routine stopped while it runs (by itself, or by code it called) finishes its current
//   stretch and is destroyed as soon as it is back in the engine.
// - Scene loads and DestroyObject requested from inside a hook, call or routine take effect at
//   the end of the current step; their errors then become error lines.
// - Every escaped exception is one error line: e.what(), or "unknown exception".
class Engine final : public platform::Engine, public platform::RoutineHost {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // platform::Engine
    platform::Logger& Log() override;
    platform::SettingsStore& Settings() override;
    platform::FileSystem& Files() override;
    platform::HttpClient& Http() override;
    platform::NetworkStatus& Network() override;
    platform::ScreenService& Screen() override;
    platform::GameClock& Time() override;
    platform::RandomSource& Random() override;
    platform::UrlOpener& Urls() override;
    platform::SceneLoader& Scenes() override;
    platform::TextureFactory& Textures() override;
    platform::ImageDecoder& Decoder() override;
    platform::ImmediateGui& Gui() override;
    platform::WallClock& Wall() override;
    platform::SdkSet& Sdks() override;
    void Invoke(platform::Component& target, std::string_view operation,
                double delaySeconds) override;
    void InvokeRepeating(platform::Component& target, std::string_view operation,
                         double delaySeconds, double repeatSeconds) override;
    platform::RoutineHandle StartRoutine(platform::Component& owner,
                                         platform::Routine routine) override;
    void StopRoutine(platform::RoutineHandle handle) override;
    std::vector<platform::GameObject*> RootObjects() override;
    void ComponentDestroying(platform::Component& component) override;

    // platform::RoutineHost
    void ResumeAfter(platform::RoutineId id, double seconds) override;
    void ResumeSoon(platform::RoutineId id) override;

    // Services. The engine has working defaults for all; these replace them.
    void SetHttp(std::unique_ptr<platform::HttpClient> http, Pump* pump);
    void SetRandom(std::unique_ptr<platform::RandomSource> random);
    void SetUrlOpener(std::unique_ptr<platform::UrlOpener> urls);
    void SetReachability(platform::NetworkReachability reachability);
    void SetScreenSize(int width, int height);
    // The default is a HeadlessGui (xpromo/host/services/services.h).
    void SetGui(std::unique_ptr<GuiBackend> gui);
    // The GUI backend in use, for scripted presses and the buttons drawn.
    GuiBackend& ActiveGui();
    const std::filesystem::path& DataFolder() const;
    void AddPump(Pump& pump);
    void RemovePump(Pump& pump);
    void AddLogSink(LogSink& sink);
    void RemoveLogSink(LogSink& sink);
    // Every record since the engine started.
    const CaptureLog& Captured() const;
    // Every call into an SDK since the engine started, stamped with engine time.
    host::Journal& Journal();
    // The wall clock reads `utc` now and moves on with the engine's clock.
    void SetWallClock(SystemTime utc);
    HostWallClock& WallClock();
    // URLs passed to OpenURL, in order (the default opener only records them).
    const std::vector<std::string>& OpenedUrls() const;

    // Scenes: a list of scene files (JSON), loaded by number.
    int AddSceneFile(const std::filesystem::path& path);
    int AddSceneJson(std::string json, std::string name = "scene");
    // Replaces the current scene. Throws std::runtime_error naming the file and the problem
    // when the scene cannot be built; the previous scene is then kept. Throws
    // std::out_of_range for an index not in the list.
    void LoadScene(int index);
    // An object in the current scene, built from code.
    platform::GameObject& CreateObject(std::string name);
    // The object at `path` ("Board/Portrait") in the loaded scene; nullptr when absent.
    platform::GameObject* FindObject(std::string_view path) const;
    // Destroys an object of the scene and everything below it. From inside a hook, call or
    // routine the object goes at the end of the current step, so the caller is never destroyed
    // under its own feet.
    void DestroyObject(platform::GameObject& object);

    // Time.
    double Now() const;
    // Virtual clock: runs everything due up to now + seconds, in order, then sets the clock
    // there. Real clock: runs the loop for that long.
    void RunFor(double seconds);
    void RunUntil(double time);
    // Runs until done() is true (checked after every item) or the time-out passes; returns
    // done().
    bool RunUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Virtual clock only: runs everything due before `time`, then sets the clock to `time`
    // without running what falls due at that instant.
    void RunBefore(double time);
    // Called after every item the loop runs (a timer, a routine, a pump poll, a frame), for
    // watching state as it changes. Empty to remove.
    void SetObserver(std::function<void()> afterEachItem);
    // Virtual clock: time moves on by `seconds` and nothing runs, as in one long frame; what
    // fell due meanwhile runs at the next step. Real clock: blocks for that long.
    void StallFor(double seconds);

    // Calls a public operation by its registered name, as a scene's graph would: an exception
    // becomes an error line. An unknown name or a private operation is an error line too; only
    // delayed calls (Invoke) reach private operations.
    void Call(platform::Component& target, std::string_view operation);
    // The same for an operation that takes a scene object (a tap binding passing itself).
    void Call(platform::Component& target, std::string_view operation,
              platform::GameObject& argument);
    // The same for an operation that takes a text (a state name).
    void Call(platform::Component& target, std::string_view operation, const std::string& argument);
    // Runs fn with the engine's exception reporting.
    void Guarded(const std::function<void()>& fn);
    void SendApplicationPause(bool paused);
    void SendApplicationFocus(bool focused);

    // Introspection for tests.
    std::size_t PendingDelayedCalls() const;
    std::size_t LiveRoutines() const;
    bool RoutineRunning(platform::RoutineHandle handle) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xpromo::host
