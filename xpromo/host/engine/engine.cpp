// The engine facade: builds the engine's parts, wires them to each other, and implements
// host::Engine and platform::Engine on them.
#include "xpromo/host/engine/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "xpromo/host/core/dispatch.h"
#include "xpromo/host/engine/engine_clock.h"
#include "xpromo/host/engine/engine_loop.h"
#include "xpromo/host/engine/engine_services.h"
#include "xpromo/host/engine/routine_table.h"
#include "xpromo/host/engine/timer_queue.h"
#include "xpromo/host/scene/scene_objects.h"
#include "xpromo/host/scene/state_machine.h"
#include "xpromo/host/services/services.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::host {

using platform::Component;
using platform::GameObject;
using platform::RoutineId;

namespace {

// The negated test also turns away NaN, which a plain `<= 0` would let through. The loop divides
// by the frame length and counts frames up until the next one lies past the clock, so zero would
// never end there. It runs while the first member is initialized, so a bad value throws before any
// other part is built.
EngineOptions ValidOptions(EngineOptions options) {
    if (!(options.frameSeconds > 0)) {
        throw std::invalid_argument("EngineOptions: frameSeconds must be positive");
    }
    return options;
}

}  // namespace

// The parts, each owning its state; they reach each other only through the references given
// here. Each is built after the parts it holds and destroyed before them; the timer queue
// reaches the routine table through a callback, which runs only once both exist.
struct Engine::Impl {
    // The owner is itself still under construction and its impl_ is not set yet, so the parts may
    // keep the reference but must not call through it here. The loop gets services.gui as the
    // owning pointer, not the backend, and so sees a later SetGui.
    Impl(Engine& owner, EngineOptions opts)
        : options(ValidOptions(std::move(opts))),
          clock(options.clock),
          services(options, clock),
          dispatch(services.log),
          timers(dispatch, services.log, clock, [this](RoutineId id) { routines.Resume(id); }),
          routines(dispatch, timers, owner),
          scene(dispatch, owner, options.runAfterFirstSceneLoad),
          loop(options.frameSeconds, clock, dispatch, scene, timers, routines, services.gui) {
        // Goes through the same steps as a later replacement, so the loop's list of pumps is put
        // in order in one place.
        SetHttp(nullptr, nullptr);
    }

    // Runs `invoke` on the public operation `operation` of target's class when the class has
    // one that `accepts`; else one error line (`takes` names the argument in it). A component
    // being destroyed takes no calls.
    template <class Invoke>
    void CallPublic(Component& target, std::string_view operation,
                    bool (*accepts)(const platform::OperationInfo&), std::string_view takes,
                    Invoke&& invoke) {
        const platform::OperationInfo* op = target.Class().FindOperation(operation);
        // An operation registered with another kind of argument counts as missing, just like an
        // unknown name.
        if (!op || !accepts(*op)) {
            services.log.Error(fmt::format("Call: {} has no operation '{}'{}", target.Class().name,
                                           operation, takes));
            return;
        }
        if (op->access != platform::Access::Public) {
            services.log.Error(fmt::format(
                "Call: operation '{}' of {} is private; only its own delayed calls reach it",
                operation, target.Class().name));
            return;
        }
        // Tested after the two error cases, so a wrong name or a private operation is logged even
        // for a dying component, while a valid call is dropped silently.
        if (target.EngineState().destroying)
            return;
        // Marks a dispatch as under way until the call returns, which makes the loop's Run refuse
        // to start from inside it. Guard turns an escaping exception into an error line.
        Dispatch::Entered entered(dispatch);
        dispatch.Guard([&] { invoke(*op); });
    }

    // The old pump leaves the loop before its client is replaced, because the loop holds bare
    // pointers and must not poll a pump that went away with its client. ReplaceHttp returns the
    // pump to poll from now on, or null when there is none.
    void SetHttp(std::unique_ptr<platform::HttpClient> client, Pump* pump) {
        if (services.httpPump)
            loop.RemovePump(*services.httpPump);
        if (Pump* polled = services.ReplaceHttp(std::move(client), pump))
            loop.AddPump(*polled);
        // Kept after the HTTP client's pump (see DecodePool).
        if (services.decodePool) {
            // AddPump appends, and ignores a pump already listed, so the pool has to be removed
            // first to move to the end. With the list at pool, new client, the two calls make it
            // new client, pool.
            loop.RemovePump(*services.decodePool);
            loop.AddPump(*services.decodePool);
        }
    }

    // A component going: its OnDestroy (if it woke), then its delayed calls and routines.
    void ComponentDestroying(Component& c) {
        if (c.EngineState().awoken) {
            Dispatch::Entered entered(dispatch);
            dispatch.Guard([&c] { c.OnDestroy(); });
        }
        // Done after OnDestroy, even if that threw, and also for a component that never woke,
        // since other code may have scheduled calls on it. Entries left behind would refer to a
        // destroyed component.
        timers.Forget(c);
        routines.StopOwnedBy(c);
    }

    // The scene goes while the timer queue and routine table still work, because each component's
    // end comes back through ComponentDestroying, which uses both. What is left in the two tables
    // is dropped afterwards.
    void Shutdown() {
        dispatch.ShutDown();
        scene.DestroyAll();
        routines.DestroyAll();
        timers.Clear();
    }

    // Kept after construction because SetRandom reads the seed again.
    EngineOptions options;
    platform::Engine* previous = nullptr;  // the current engine before this one, restored after
    EngineClock clock;
    EngineServices services;
    Dispatch dispatch;
    TimerQueue timers;
    RoutineTable routines;
    SceneObjects scene;
    EngineLoop loop;
};

// Impl comes first, so invalid options throw before the global registry or the current engine is
// touched.
Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {
    platform::RegisterPlatformTypes(platform::Registry::Global());
    platform::Registry::Global().Add<StateMachine>();
    // Read before SetCurrent, or the engine would record itself as its own predecessor.
    impl_->previous = Current();
    SetCurrent(this);
}

// Shutdown runs while impl_ is whole and before the current engine changes, so OnDestroy hooks can
// still use this engine's services.
Engine::~Engine() {
    impl_->Shutdown();
    // Engines nest: with A built and then B, destroying B makes A current again. If some other
    // engine is current by now, it is left in place.
    if (Current() == this)
        SetCurrent(impl_->previous);
}

platform::Logger& Engine::Log() {
    return impl_->services.log;
}
platform::SettingsStore& Engine::Settings() {
    return *impl_->services.settings;
}
platform::FileSystem& Engine::Files() {
    return *impl_->services.files;
}
// Refers to the client in use at the time of the call. SetHttp can replace it, so ask again
// instead of keeping the reference.
platform::HttpClient& Engine::Http() {
    return *impl_->services.http;
}
platform::NetworkStatus& Engine::Network() {
    return impl_->services.network;
}
platform::ScreenService& Engine::Screen() {
    return impl_->services.screen;
}
platform::GameClock& Engine::Time() {
    return impl_->clock.Game();
}
platform::RandomSource& Engine::Random() {
    return *impl_->services.random;
}
platform::UrlOpener& Engine::Urls() {
    return impl_->services.Urls();
}
platform::SceneLoader& Engine::Scenes() {
    return impl_->scene;
}
platform::TextureFactory& Engine::Textures() {
    return impl_->services.textures;
}
platform::ImageDecoder& Engine::Decoder() {
    return impl_->services.Decoder();
}
platform::ImmediateGui& Engine::Gui() {
    return *impl_->services.gui;
}
platform::WallClock& Engine::Wall() {
    return impl_->services.wall;
}
platform::SdkSet& Engine::Sdks() {
    return impl_->services.sdks;
}
host::Journal& Engine::Journal() {
    return impl_->services.journal;
}
void Engine::SetWallClock(SystemTime utc) {
    impl_->services.wall.Set(utc);
}
HostWallClock& Engine::WallClock() {
    return impl_->services.wall;
}

// One-shot and repeating calls share one entry point in the timer queue. The last argument tells
// them apart, so the interval need not carry that meaning.
void Engine::Invoke(Component& target, std::string_view operation, double delaySeconds) {
    impl_->timers.Invoke(target, operation, delaySeconds, 0, false);
}

void Engine::InvokeRepeating(Component& target, std::string_view operation, double delaySeconds,
                             double repeatSeconds) {
    impl_->timers.Invoke(target, operation, delaySeconds, repeatSeconds, true);
}

// The table takes over the routine, and the handle carries just its id. The owner bounds its life:
// ComponentDestroying stops whatever the component still has running.
platform::RoutineHandle Engine::StartRoutine(Component& owner, platform::Routine routine) {
    return impl_->routines.Start(owner, std::move(routine));
}

void Engine::StopRoutine(platform::RoutineHandle handle) {
    impl_->routines.Stop(handle.id);
}

std::vector<GameObject*> Engine::RootObjects() {
    return impl_->scene.Roots();
}

void Engine::ComponentDestroying(Component& component) {
    impl_->ComponentDestroying(component);
}

// Routines ask for their next resumption by id. The table holds the timer queue, and a wait that
// comes due returns to it through the callback set up in Impl.
void Engine::ResumeAfter(RoutineId id, double seconds) {
    impl_->routines.ResumeAfter(id, seconds);
}
void Engine::ResumeSoon(RoutineId id) {
    impl_->routines.ResumeSoon(id);
}

void Engine::SetHttp(std::unique_ptr<platform::HttpClient> http, Pump* pump) {
    impl_->SetHttp(std::move(http), pump);
}

// Null puts back the default generator, built anew from the configured seed, so with seed 1 its
// sequence starts over from the beginning.
void Engine::SetRandom(std::unique_ptr<platform::RandomSource> random) {
    impl_->services.random =
        random ? std::move(random) : std::make_unique<SeededRandom>(impl_->options.seed);
}

// Null is stored as it is, unlike in SetRandom and SetGui; services.Urls() settles which opener is
// used.
void Engine::SetUrlOpener(std::unique_ptr<platform::UrlOpener> urls) {
    impl_->services.urls = std::move(urls);
}

void Engine::SetReachability(platform::NetworkReachability reachability) {
    impl_->services.network.Set(reachability);
}

void Engine::SetScreenSize(int width, int height) {
    impl_->services.screen.SetSize(width, height);
}

// The pointer must never be left null, since Gui(), ActiveGui() and the loop's frame dereference
// it without a test. Null therefore brings back a HeadlessGui.
void Engine::SetGui(std::unique_ptr<GuiBackend> gui) {
    impl_->services.gui = gui ? std::move(gui) : std::make_unique<HeadlessGui>();
}

GuiBackend& Engine::ActiveGui() {
    return *impl_->services.gui;
}

const std::filesystem::path& Engine::DataFolder() const {
    return impl_->services.dataFolder;
}

void Engine::AddPump(Pump& pump) {
    impl_->loop.AddPump(pump);
}

// The pump belongs to the caller, who may destroy it after this. Clearing httpPump keeps a later
// SetHttp from following the old pointer.
void Engine::RemovePump(Pump& pump) {
    impl_->loop.RemovePump(pump);
    if (impl_->services.httpPump == &pump)
        impl_->services.httpPump = nullptr;
}

void Engine::AddLogSink(LogSink& sink) {
    impl_->services.log.AddSink(sink);
}

void Engine::RemoveLogSink(LogSink& sink) {
    impl_->services.log.RemoveSink(sink);
}

const CaptureLog& Engine::Captured() const {
    return impl_->services.log.Captured();
}

const std::vector<std::string>& Engine::OpenedUrls() const {
    return impl_->services.OpenedUrls();
}

int Engine::AddSceneFile(const std::filesystem::path& path) {
    return impl_->scene.AddSceneFile(path);
}

int Engine::AddSceneJson(std::string json, std::string name) {
    return impl_->scene.AddSceneJson(std::move(json), std::move(name));
}

void Engine::LoadScene(int index) {
    impl_->scene.LoadScene(index);
}

GameObject& Engine::CreateObject(std::string name) {
    return impl_->scene.CreateObject(std::move(name));
}

GameObject* Engine::FindObject(std::string_view path) const {
    return impl_->scene.Find(path);
}

void Engine::DestroyObject(GameObject& object) {
    impl_->scene.Destroy(object);
}

double Engine::Now() const {
    return impl_->clock.Now();
}

// A negative length counts as zero and still runs what is due now. On the virtual clock at 2.0,
// RunFor(0.5) runs everything due up to and including 2.5 and leaves the clock at 2.5.
void Engine::RunFor(double seconds) {
    impl_->loop.Run(impl_->clock.RunStart() + std::max(seconds, 0.0), nullptr);
}

// Takes an absolute engine time. One that has already passed does not move the clock back.
void Engine::RunUntil(double time) {
    impl_->loop.Run(time, nullptr);
}

bool Engine::RunUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return impl_->loop.Run(impl_->clock.RunStart() + std::max(timeoutSeconds, 0.0), &done);
}

// With frames due at 1.0 and 2.0, RunBefore(2.0) runs the first and leaves the second for the next
// run. The real clock is refused because its runs end with a step at the target itself.
void Engine::RunBefore(double time) {
    if (impl_->clock.IsReal())
        throw std::logic_error("Engine::RunBefore needs the virtual clock");
    impl_->loop.Run(time, nullptr, false);
}

void Engine::SetObserver(std::function<void()> afterEachItem) {
    impl_->loop.SetObserver(std::move(afterEachItem));
}

// The negated test also ignores NaN.
void Engine::StallFor(double seconds) {
    if (!(seconds > 0))
        return;
    if (impl_->clock.IsReal()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    } else {
        // Moves the clock without a step. If the last frame ran at 1.0 and the stall takes the
        // clock from there to 4.0, the next step runs one frame with a delta of 3.0.
        impl_->clock.SetNow(impl_->clock.Now() + seconds);
    }
}

void Engine::Call(Component& target, std::string_view operation) {
    impl_->CallPublic(
        target, operation, [](const platform::OperationInfo& op) { return bool(op.call); }, "",
        [&](const platform::OperationInfo& op) { op.call(target); });
}

void Engine::Call(Component& target, std::string_view operation, GameObject& argument) {
    impl_->CallPublic(
        target, operation,
        [](const platform::OperationInfo& op) { return bool(op.callWithObject); },
        " that takes an object",
        [&](const platform::OperationInfo& op) { op.callWithObject(target, argument); });
}

void Engine::Call(Component& target, std::string_view operation, const std::string& argument) {
    impl_->CallPublic(
        target, operation, [](const platform::OperationInfo& op) { return bool(op.callWithText); },
        " that takes a text",
        [&](const platform::OperationInfo& op) { op.callWithText(target, argument); });
}

// Counts as a dispatch, so fn cannot run the engine loop itself.
void Engine::Guarded(const std::function<void()>& fn) {
    Dispatch::Entered entered(impl_->dispatch);
    impl_->dispatch.Guard(fn);
}

void Engine::SendApplicationPause(bool paused) {
    impl_->scene.Broadcast([paused](Component& c) { c.OnApplicationPause(paused); });
}

void Engine::SendApplicationFocus(bool focused) {
    impl_->scene.Broadcast([focused](Component& c) { c.OnApplicationFocus(focused); });
}

std::size_t Engine::PendingDelayedCalls() const {
    return impl_->timers.PendingCalls();
}

std::size_t Engine::LiveRoutines() const {
    return impl_->routines.Count();
}

bool Engine::RoutineRunning(platform::RoutineHandle handle) const {
    return impl_->routines.Running(handle.id);
}

}  // namespace xpromo::host
