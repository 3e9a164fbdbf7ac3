/*
 * Hosts scenes of components and drives them on one loop, on either a virtual or a real clock.
 * Each step moves the time, wakes and starts components, polls the pumps, resumes ready routines,
 * fires due timers and, when a frame is due, runs the update and GUI hooks. User code runs inside
 * a Scope, which holds back scene loads and object destruction until the outermost dispatch ends.
 * Exceptions from hooks become log errors instead of ending the loop. Apart from logging, the
 * engine's own state has no lock and belongs to the thread that runs the loop.
 */
#include "host/engine.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/files.h"
#include "host/scene_file.h"
#include "host/services.h"
#include "host/settings.h"
#include "host/texture.h"
#include "host/threads.h"
#include "platform/ui.h"

namespace host {

using platform::Component;
using platform::GameObject;
using platform::RoutineId;

namespace {

// Negated, it is the "no step yet" time in Run, which no real step time equals.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Steps at one instant beyond this mean a pump reports work it never does.
constexpr int kMaxStepsAtOneInstant = 100000;

// A data folder the engine made for itself and removes with it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the X characters in place, so the pattern is a writable string and
        // holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "xpromo-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("Could not create a temporary data folder below '" +
                                     std::filesystem::temp_directory_path().string() +
                                     "': " + std::generic_category().message(errno));
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor; the
        // folder is then left behind.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Lists components depth first, a parent's before its children's; an inactive object hides its
// whole subtree. The references are weak because a hook run from the list may destroy components
// further along it.
void CollectActive(GameObject& object, std::vector<platform::WeakRef<Component>>& out) {
    if (!object.ActiveSelf())
        return;
    for (auto& c : object.Components())
        out.push_back(c->Weak());
    for (auto& child : object.Children())
        CollectActive(*child, out);
}

// A component that may still receive hooks.
Component* Live(const platform::WeakRef<Component>& ref) {
    Component* c = ref.Get();
    return c && !c->EngineState().destroying ? c : nullptr;
}

}  // namespace

// Holds the engine's state and does its work; Engine's public methods mostly forward here. It is
// itself the logger and scene loader that Engine hands out. Members are destroyed in reverse order
// of declaration, so their order matters.
struct Engine::Impl final : platform::Logger, platform::SceneLoader {
    Impl(Engine& owner, EngineOptions opts)
        : self(owner),
          options(std::move(opts)),
          journal([this] { return stamp.load(std::memory_order_relaxed); }),
          wall(options.clock == ClockKind::Real ? HostWallClock::Kind::Real
                                                : HostWallClock::Kind::Virtual,
               [this] { return now; }),
          screen(options.screenWidth, options.screenHeight) {
        // Written as a negation so that NaN is refused along with zero and negative values. Frame
        // numbering divides by this value.
        if (!(options.frameSeconds > 0)) {
            throw std::invalid_argument("EngineOptions: frameSeconds must be positive");
        }
        if (options.dataFolder.empty()) {
            temp = std::make_unique<TempFolder>();
            dataFolder = temp->Path();
        } else {
            dataFolder = options.dataFolder;
            std::error_code ec;
            std::filesystem::create_directories(dataFolder, ec);
            if (ec) {
                throw std::runtime_error("Could not create the data folder '" +
                                         dataFolder.string() + "': " + ec.message());
            }
        }
        files = std::make_unique<DiskFiles>(dataFolder);
        if (options.persistentSettings) {
            settings = std::make_unique<SqliteSettings>(dataFolder / kSettingsFileName);
        } else {
            settings = std::make_unique<MemorySettings>();
        }
        random = std::make_unique<SeededRandom>(options.seed);
        gui = std::make_unique<HeadlessGui>();
        // Installs the null client, so `http` is set from the start and Http() can dereference it.
        SetHttp(nullptr, nullptr);
    }

    // ---- log and error reporting

    // Callable from any thread: SDK handlers may log from where their events arrive.
    void Write(platform::LogLevel level, std::string_view text) override {
        // The time comes from the atomic `stamp` rather than `now`, which only the loop's thread
        // may touch.
        LogRecord record{stamp.load(std::memory_order_relaxed), level, std::string(text),
                         CurrentThreadName()};
        capture.Record(record);
        // Sinks are called with this mutex held. A sink must therefore not log, or add or remove
        // sinks, from inside Record, since the mutex is not recursive.
        std::lock_guard lock(sinkMutex);
        for (LogSink* sink : sinks)
            sink->Record(record);
    }

    // Keeps the three views of time together: `now` for the loop, `stamp` for other threads and
    // `clock` for components. Changing `now` alone would let them drift apart.
    void SetNow(double t) {
        now = t;
        stamp.store(t, std::memory_order_relaxed);
        clock.Set(now, delta);
    }

    // Where a delay counts from. Between steps on the real clock the step time is stale.
    double ScheduleBase() const {
        // If the last step was at 2.0 and the real clock reads 2.75, a one-second delay asked for
        // from outside the loop is due at 3.75, not 3.0. Inside a dispatch the step time is used,
        // so delays set in the same step share one base.
        if (options.clock == ClockKind::Real && depth == 0)
            return std::max(now, realClock.Now());
        return now;
    }

    void Report(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            Error(e.what());
        } catch (...) {
            Error("unknown exception");
        }
    }

    // Runs user code and turns an exception into an error record, so one failing hook doesn't keep
    // the next component from getting its turn.
    template <class F>
    void Guard(F&& fn) {
        try {
            fn();
        } catch (...) {
            Report(std::current_exception());
        }
    }

    // Work requested from inside a dispatch (a hook, call or routine) that would pull objects
    // from under the caller waits until the outermost dispatch has returned.
    struct Scope {
        explicit Scope(Impl& impl) : i(impl) { ++i.depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // With nested scopes only the last one to close brings `depth` back to 0 and runs the
        // waiting work.
        ~Scope() {
            if (--i.depth == 0)
                i.RunDeferred();
        }
        Impl& i;
    };

    void RunDeferred() {
        if (runningDeferred || shuttingDown)
            return;
        runningDeferred = true;
        while (!deferred.empty() && !shuttingDown) {
            // The list is moved out first because running an entry may add more. Those land in the
            // emptied list and are taken by the next round of the outer loop.
            auto batch = std::move(deferred);
            deferred.clear();
            for (auto& fn : batch) {
                // Keeps `depth` above 0 while an entry runs, so scopes opened inside it don't
                // start this method again, and loads or destructions it asks for are queued rather
                // than nested.
                ++depth;
                Guard(fn);
                --depth;
            }
        }
        runningDeferred = false;
    }

    // Runs `fn` at once when nothing is being dispatched, otherwise queues it. The direct path
    // opens a Scope as well, so that whatever `fn` defers in turn runs right after it.
    void Later(std::function<void()> fn) {
        if (depth > 0) {
            deferred.push_back(std::move(fn));
        } else {
            Scope scope(*this);
            fn();
        }
    }

    // ---- hierarchy and lifecycle

    std::vector<GameObject*> RootPtrs() const {
        std::vector<GameObject*> out;
        out.reserve(roots.size());
        for (auto& r : roots)
            out.push_back(r.get());
        return out;
    }

    std::vector<platform::WeakRef<Component>> ActiveComponents() const {
        std::vector<platform::WeakRef<Component>> out;
        for (GameObject* root : RootPtrs())
            CollectActive(*root, out);
        return out;
    }

    void Wake(const std::vector<platform::WeakRef<Component>>& list) {
        for (auto& ref : list) {
            Component* c = Live(ref);
            // Checked again for each entry, since an earlier Awake in the same list may have
            // destroyed or deactivated this component.
            if (!c || c->EngineState().awoken || !c->Object().ActiveInHierarchy())
                continue;
            // Set before the hook runs, so Awake is called at most once even if it throws.
            c->EngineState().awoken = true;
            Guard([c] { c->Awake(); });
        }
    }

    // Late wakers (inactive at load, or added from code) wake here; everyone starts here.
    void WakeAndStart() {
        auto list = ActiveComponents();
        Wake(list);
        for (auto& ref : list) {
            Component* c = Live(ref);
            if (!c)
                continue;
            auto& state = c->EngineState();
            if (!state.awoken || state.started || !c->Object().ActiveInHierarchy())
                continue;
            state.started = true;
            Guard([c] { c->Start(); });
        }
    }

    // Takes a fresh list on each use, so Update and OnGui each see the hierarchy as the previous
    // hooks left it. Components that have not started are passed over.
    template <class F>
    void ForEachStarted(F&& hook) {
        for (auto& ref : ActiveComponents()) {
            Component* c = Live(ref);
            if (!c || !c->EngineState().started || !c->Object().ActiveInHierarchy())
                continue;
            Guard([&] { hook(*c); });
        }
    }

    void RunFrame() {
        // Repeated although Step has already done it: a pump, routine or timer in the same step
        // may have created or activated components, which must start before their first Update.
        WakeAndStart();
        // The first frame has no predecessor and takes the nominal length. Later ones report the
        // true gap: with the last frame at 1.00 and this one at 1.50, delta is 0.5 whatever
        // frameSeconds says.
        delta = lastFrame < 0 ? options.frameSeconds : now - lastFrame;
        lastFrame = now;
        clock.Set(now, delta);
        ForEachStarted([](Component& c) { c.Update(); });
        GuiBackend& g = *gui;
        g.BeginPass();
        ForEachStarted([](Component& c) { c.OnGui(); });
        g.EndPass();
    }

    // Needs only that a component is awake, not started, unlike the per-frame hooks. The Scope is
    // there because this is also called from outside the loop.
    void Broadcast(const std::function<void(Component&)>& hook) {
        Scope scope(*this);
        for (auto& ref : ActiveComponents()) {
            Component* c = Live(ref);
            if (!c || !c->EngineState().awoken || !c->Object().ActiveInHierarchy())
                continue;
            Guard([&] { hook(*c); });
        }
    }

    void ComponentDestroying(Component& c) {
        // A component that never woke gets no OnDestroy, so the two hooks stay paired.
        if (c.EngineState().awoken) {
            Scope scope(*this);
            Guard([&c] { c.OnDestroy(); });
        }
        // Timers are matched by address, so they have to go before the component's memory is
        // released; otherwise a later component at the same address could be mistaken for their
        // target.
        std::erase_if(timers, [&c](const auto& entry) { return entry.second.target == &c; });
        // The ids are gathered first because StopRoutine erases from the map being walked.
        std::vector<RoutineId> owned;
        for (auto& [id, r] : routines) {
            if (r.owner == &c)
                owned.push_back(id);
        }
        for (RoutineId id : owned)
            StopRoutine(id);
    }

    void DestroyNow(GameObject& object) {
        // The object is taken out of the hierarchy before it is destroyed, so OnDestroy hooks
        // looking through the tree no longer find it there. An object found in neither place
        // leaves `owned` empty and nothing happens.
        std::unique_ptr<GameObject> owned;
        if (GameObject* parent = object.Parent()) {
            owned = parent->DetachChild(object);
        } else {
            auto it = std::find_if(roots.begin(), roots.end(),
                                   [&](const auto& r) { return r.get() == &object; });
            if (it != roots.end()) {
                owned = std::move(*it);
                roots.erase(it);
            }
        }
        // Opened before the reset so that work the OnDestroy hooks defer waits until the whole
        // subtree is gone.
        Scope scope(*this);
        owned.reset();
    }

    // Climbs to the topmost ancestor and looks for it among the roots, so a detached object or one
    // of another engine is refused.
    bool OwnsObject(const GameObject& object) const {
        const GameObject* top = &object;
        while (top->Parent())
            top = top->Parent();
        return std::any_of(roots.begin(), roots.end(),
                           [&](const auto& r) { return r.get() == top; });
    }

    // ---- scenes

    struct SceneEntry {
        // Selects the source: true reads `file` anew on every load, false uses the text kept in
        // `json`.
        bool isFile = false;
        std::filesystem::path file;
        std::string json;
        std::string name;
    };

    int SceneCount() const override { return static_cast<int>(scenes.size()); }
    int ActiveSceneIndex() const override { return activeScene; }

    void LoadScene(int index) override {
        // Checked before any deferral, so a bad index throws at the caller and not later from the
        // deferred queue.
        if (index < 0 || index >= SceneCount()) {
            throw std::out_of_range(fmt::format("LoadScene: there is no scene {} (the list has {})",
                                                index, SceneCount()));
        }
        // The caller may be a component of the scene about to be unloaded, so the change waits
        // until its code has returned.
        if (depth > 0) {
            deferred.push_back([this, index] { LoadSceneNow(index); });
        } else {
            LoadSceneNow(index);
        }
    }

    void LoadSceneNow(int index) {
        const SceneEntry& entry = scenes.at(static_cast<std::size_t>(index));
        std::string origin = entry.isFile ? "scene file '" + entry.file.string() + "'"
                                          : "scene '" + entry.name + "'";
        std::string text = entry.isFile ? ReadFileText(entry.file) : entry.json;
        // Built while the old scene is still in place: if the text can't be read or parsed and
        // this throws, the current scene stays loaded. In a deferred load the exception ends up in
        // the log.
        auto built = BuildScene(text, origin, &self, platform::Registry::Global());

        Scope scope(*this);
        // Moved aside first, so that an object created by an OnDestroy hook goes into a valid,
        // empty `roots` instead of the list being torn down.
        auto old = std::move(roots);
        roots.clear();
        for (auto& r : old)
            r.reset();
        old.clear();
        // Set after the old objects are gone, so their OnDestroy hooks still read the old scene's
        // index.
        activeScene = index;
        // Objects made by OnDestroy hooks of the old scene stay, ahead of the new ones.
        for (auto& r : built)
            roots.push_back(std::move(r));
        // Awake runs as part of the load; Start waits for the next step.
        Wake(ActiveComponents());
        // Happens once per engine, not per scene. Without a filter in the options, every
        // registered class that has such a function gets it called.
        if (!firstSceneLoaded) {
            firstSceneLoaded = true;
            for (const platform::ClassInfo* info : platform::Registry::Global().Classes()) {
                if (info->afterFirstSceneLoad &&
                    (!options.runAfterFirstSceneLoad || options.runAfterFirstSceneLoad(*info))) {
                    Guard(info->afterFirstSceneLoad);
                }
            }
        }
    }

    // ---- delayed calls

    struct Timer {
        // A Call uses the target, `ref`, `op` and `repeat`; a Resume uses just `routine`. A
        // `repeat` of 0 means the call is made once.
        enum class Kind { Call, Resume } kind = Kind::Call;
        Component* target = nullptr;  // for purging; never dereferenced
        platform::WeakRef<Component> ref;
        const platform::OperationInfo* op = nullptr;
        double repeat = 0;
        RoutineId routine = 0;
    };

    void Schedule(double due, Timer timer) {
        // The sequence number breaks ties: two timers due at 3.0 with numbers 4 and 5 fire in that
        // order, the order they were scheduled in.
        timers.emplace(std::pair{due, sequence++}, std::move(timer));
    }

    // Bad requests are logged instead of thrown, so a mistyped operation name doesn't end the
    // calling hook. Access is not checked here, which is how a component can delay calls to its
    // own private operations.
    void Invoke(Component& target, std::string_view operation, double delay, double repeat,
                bool repeating) {
        if (target.EngineState().destroying)
            return;
        const char* what = repeating ? "InvokeRepeating" : "Invoke";
        const platform::OperationInfo* op = target.Class().FindOperation(operation);
        if (!op || !op->call) {
            Error(
                fmt::format("{}: {} has no operation '{}'", what, target.Class().name, operation));
            return;
        }
        if (repeating && !(repeat > 0)) {
            Error(fmt::format("InvokeRepeating: '{}' needs a positive repeat rate, not {}",
                              operation, repeat));
            return;
        }
        double wait = delay > 0 ? delay : 0;  // also catches NaN
        Schedule(ScheduleBase() + wait,
                 Timer{Timer::Kind::Call, &target, target.Weak(), op, repeating ? repeat : 0, 0});
    }

    // The timer has already left the map when it gets here, so a repeating call has to be
    // scheduled again explicitly, and only if its target is still live afterwards.
    void RunTimer(double due, Timer timer) {
        if (timer.kind == Timer::Kind::Resume) {
            Resume(timer.routine);
            return;
        }
        Component* c = Live(timer.ref);
        if (!c)
            return;
        {
            Scope scope(*this);
            Guard([&] { timer.op->call(*c); });
        }
        if (timer.repeat > 0 && Live(timer.ref)) {
            // Ticks missed by a long step are dropped rather than caught up.
            double next = due + timer.repeat;
            if (next <= now)
                next = now + timer.repeat;
            Schedule(next, std::move(timer));
        }
    }

    // ---- routines

    struct RoutineRecord {
        platform::Routine::Handle handle;
        Component* owner = nullptr;
        // True once a resume has been arranged by timer or ready queue, and cleared when the
        // routine runs. Resume ignores a routine without it, so duplicate entries can't run it
        // twice.
        bool waiting = false;
        bool stopRequested = false;
    };

    platform::RoutineHandle StartRoutine(Component& owner, platform::Routine routine) {
        // Release hands over the coroutine frame; from here each path must either destroy it or
        // put it in `routines`.
        auto handle = routine.Release();
        if (!handle)
            return {};
        if (owner.EngineState().destroying) {
            handle.destroy();
            return {};
        }
        RoutineId id = nextRoutine++;
        handle.promise().host = &self;
        handle.promise().id = id;
        // Recorded as waiting so that Resume accepts it. The routine then runs up to its first
        // suspension before this method returns, so the handle given back may belong to one that
        // has already finished.
        routines.emplace(id, RoutineRecord{handle, &owner, true, false});
        Resume(id);
        return platform::RoutineHandle{id};
    }

    void Resume(RoutineId id) {
        // A timer or ready entry can outlive its routine; an id no longer in the map is simply
        // dropped.
        auto it = routines.find(id);
        if (it == routines.end())
            return;
        RoutineRecord& r = it->second;
        if (!r.waiting || r.stopRequested)
            return;
        r.waiting = false;
        Scope scope(*this);
        // Marks the frame as running, so StopRoutine won't destroy it underneath itself. It is a
        // stack because a routine can start another one, which runs nested inside it.
        executing.push_back(id);
        r.handle.resume();
        executing.pop_back();
        Retire(id);
    }

    // Destroys a routine that has returned or was stopped while it ran.
    void Retire(RoutineId id) {
        auto it = routines.find(id);
        if (it == routines.end())
            return;
        bool done = it->second.handle.done();
        if (!done && !it->second.stopRequested)
            return;
        auto handle = it->second.handle;
        // The promise lives in the coroutine frame, so the error is copied out before the frame is
        // destroyed. A routine stopped before its end has no error to report.
        std::exception_ptr error = done ? handle.promise().error : nullptr;
        // The record goes first, so destructors run by destroying the frame no longer find the
        // routine under its id.
        routines.erase(it);
        handle.destroy();
        if (error)
            Report(error);
    }

    void StopRoutine(RoutineId id) {
        auto it = routines.find(id);
        if (it == routines.end())
            return;
        if (std::find(executing.begin(), executing.end(), id) != executing.end()) {
            it->second.stopRequested = true;  // destroyed once it is back in the engine
            return;
        }
        auto handle = it->second.handle;
        routines.erase(it);
        handle.destroy();
    }

    // Negative and NaN delays count as zero. The wait goes through the same timers as delayed
    // calls and keeps the same order among equal due times.
    void ResumeAfter(RoutineId id, double seconds) {
        auto it = routines.find(id);
        if (it == routines.end())
            return;
        it->second.waiting = true;
        Timer timer;
        timer.kind = Timer::Kind::Resume;
        timer.routine = id;
        Schedule(ScheduleBase() + (seconds > 0 ? seconds : 0), std::move(timer));
    }

    // Only queues the id, so whoever completes an operation is not interrupted by the routine's
    // code; DrainReady resumes it within a step.
    void ResumeSoon(RoutineId id) {
        auto it = routines.find(id);
        if (it == routines.end())
            return;
        it->second.waiting = true;
        ready.push_back(id);
    }

    // ---- the loop

    double NextFrameTime() const { return static_cast<double>(frameIndex) * options.frameSeconds; }

    // Gives the earliest moment at which anything needs doing. There is always a next frame, so
    // the result is finite even with no timers or pumps. It may lie in the past, and callers clamp
    // it.
    double NextDue() const {
        if (!ready.empty())
            return now;
        double next = NextFrameTime();
        if (!timers.empty())
            next = std::min(next, timers.begin()->first.first);
        for (Pump* p : pumps) {
            if (auto due = p->NextDue())
                next = std::min(next, *due);
        }
        return next;
    }

    static bool Check(const std::function<bool()>* done) { return done && (*done)(); }

    // Continues until the queue is empty, including ids added by the routines it resumes. `done`
    // is tested after each one, so the run stops close to the event it was waiting for.
    bool DrainReady(const std::function<bool()>* done) {
        while (!ready.empty()) {
            RoutineId id = ready.front();
            ready.pop_front();
            Resume(id);
            if (Check(done))
                return true;
        }
        return false;
    }

    // Processes everything due at `t`; true when `done` turned true on the way.
    bool Step(double t, const std::function<bool()>* done) {
        // Time never runs backwards, even when something was due before the current moment.
        SetNow(std::max(now, t));
        // Held for the whole step, so scene loads and destructions requested by any pump, routine,
        // timer or hook are carried out together after the step's frame, not in between.
        Scope scope(*this);
        WakeAndStart();
        if (Check(done))
            return true;
        // Iterates over a copy because a poll may add or remove pumps. The check against the live
        // list skips one that was removed meanwhile and may no longer exist.
        for (Pump* p : std::vector<Pump*>(pumps)) {
            if (std::find(pumps.begin(), pumps.end(), p) == pumps.end())
                continue;
            Guard([&] { p->Poll(now); });
            if (Check(done))
                return true;
        }
        if (DrainReady(done))
            return true;
        while (!timers.empty() && timers.begin()->first.first <= now) {
            // Taken out of the map before it runs, as the call may schedule timers or purge
            // others.
            auto node = timers.extract(timers.begin());
            RunTimer(node.key().first, std::move(node.mapped()));
            if (Check(done))
                return true;
            if (DrainReady(done))
                return true;
        }
        if (NextFrameTime() <= now) {
            auto f = options.frameSeconds;
            // Frames missed by a long step collapse into one. With frames of 0.02 s, index 50 due
            // at 1.00 and the step at 1.05, 1.05 / 0.02 gives 52, so the next index is 53, due at
            // 1.06.
            frameIndex = std::max(frameIndex + 1, static_cast<std::uint64_t>(now / f) + 1);
            // Covers rounding in the division above, which could leave the next frame at or before
            // `now` and run it twice for one moment.
            while (static_cast<double>(frameIndex) * f <= now)
                ++frameIndex;
            RunFrame();
            if (Check(done))
                return true;
        }
        return false;
    }

    void WaitReal(double seconds) {
        for (Pump* p : pumps) {
            // A busy pump whose Wait returns true stands in for the sleep, so the loop can go on
            // when its work arrives. With no such pump the full time is slept.
            if (p->Busy() && p->Wait(seconds))
                return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    // Steps until `target`, or until `done` holds, and returns whether `done` held at the end;
    // without a predicate the result is false. Running it from inside a dispatch is refused, as
    // the outer step is only half finished at that point.
    bool Run(double target, const std::function<bool()>* done) {
        if (depth > 0) {
            throw std::logic_error(
                "the engine loop cannot be run from inside a hook, call or "
                "routine");
        }
        if (Check(done))
            return true;
        if (options.clock == ClockKind::Virtual) {
            double last = -kNever;
            int same = 0;
            for (;;) {
                double next = NextDue();
                if (next > target)
                    break;
                // Work that is overdue, for example after StallFor, is handled at the current
                // time.
                double t = std::max(next, now);
                // Several steps at one instant are normal, as finished work may make more work
                // due. Only a long unbroken run of them is treated as a stuck pump.
                if (t == last) {
                    if (++same > kMaxStepsAtOneInstant) {
                        throw std::runtime_error(fmt::format(
                            "engine: no progress at {:.3f} s: a pump keeps reporting work due "
                            "that it never completes",
                            t));
                    }
                } else {
                    last = t;
                    same = 0;
                }
                if (Step(t, done))
                    return true;
            }
            // The last due item usually lies before the target; this moves the clock the rest of
            // the way, so successive runs add up exactly.
            SetNow(std::max(now, target));
        } else {
            for (;;) {
                // Capped so that the final step lands on the target even if the thread woke late.
                // One step is always attempted, also when the target has already passed.
                double t = std::min(realClock.Now(), target);
                if (Step(t, done))
                    return true;
                if (t >= target)
                    break;
                // The clock is read again after the step, so time spent in hooks comes off the
                // wait: with work due at 2.020 and the clock at 2.015, it waits 0.005 s.
                double wait = std::min(NextDue(), target) - realClock.Now();
                if (wait > 0)
                    WaitReal(wait);
            }
        }
        return Check(done);
    }

    double ClockNow() const { return options.clock == ClockKind::Real ? realClock.Now() : now; }

    // ---- services

    void SetHttp(std::unique_ptr<platform::HttpClient> client, Pump* pump) {
        if (httpPump)
            std::erase(pumps, httpPump);
        // A replaced client is kept until the engine is destroyed, so references obtained from
        // Http() before the change stay valid.
        if (http)
            retiredHttp.push_back(std::move(http));
        // A null client selects the null implementation, which is its own pump; a pump passed
        // along with it is ignored.
        if (!client) {
            auto fallback = std::make_unique<NullHttpClient>();
            pump = fallback.get();
            client = std::move(fallback);
        }
        http = std::move(client);
        httpPump = pump;
        if (pump && std::find(pumps.begin(), pumps.end(), pump) == pumps.end()) {
            pumps.push_back(pump);
        }
    }

    platform::UrlOpener& Urls() { return urls ? *urls : defaultUrls; }

    void Shutdown() {
        // Set first so that nothing OnDestroy hooks defer is run during the teardown. Objects go
        // next, while the services they may use still exist.
        shuttingDown = true;
        deferred.clear();
        auto old = std::move(roots);
        roots.clear();
        for (auto& r : old)
            r.reset();
        old.clear();
        roots.clear();  // anything an OnDestroy made
        // Takes the first entry anew each time and erases it before destroying the frame, so
        // destructors in the frame may change the map without breaking the loop.
        while (!routines.empty()) {
            auto handle = routines.begin()->second.handle;
            routines.erase(routines.begin());
            handle.destroy();
        }
        timers.clear();
        ready.clear();
    }

    Engine& self;
    EngineOptions options;
    // The engine that was current before this one; not owned.
    platform::Engine* previous = nullptr;

    // Removed last, after everything that may hold files in it.
    std::unique_ptr<TempFolder> temp;
    std::filesystem::path dataFolder;
    CaptureLog capture;
    std::mutex sinkMutex;
    std::vector<LogSink*> sinks;
    std::atomic<double> stamp{0};
    host::Journal journal;
    HostWallClock wall;
    platform::SdkSet sdks;
    std::unique_ptr<platform::SettingsStore> settings;
    std::unique_ptr<DiskFiles> files;
    HostNetwork network;
    HostScreen screen;
    StepClock clock;
    SteadySeconds realClock;
    std::unique_ptr<platform::RandomSource> random;
    RecordingUrlOpener defaultUrls;
    std::unique_ptr<platform::UrlOpener> urls;
    RgbaTextureFactory textures;
    std::unique_ptr<GuiBackend> gui;
    std::vector<std::unique_ptr<platform::HttpClient>> retiredHttp;
    std::unique_ptr<platform::HttpClient> http;
    Pump* httpPump = nullptr;
    std::vector<Pump*> pumps;

    std::vector<SceneEntry> scenes;
    // -1 until a scene has been loaded.
    int activeScene = -1;
    bool firstSceneLoaded = false;
    std::vector<std::unique_ptr<GameObject>> roots;

    double now = 0;
    double delta = 0;
    // Negative until the first frame has run, which RunFrame tests for.
    double lastFrame = -1;
    std::uint64_t frameIndex = 0;
    std::uint64_t sequence = 0;
    std::map<std::pair<double, std::uint64_t>, Timer> timers;
    std::deque<RoutineId> ready;
    std::map<RoutineId, RoutineRecord> routines;
    RoutineId nextRoutine = 1;
    std::vector<RoutineId> executing;

    int depth = 0;
    bool runningDeferred = false;
    bool shuttingDown = false;
    std::vector<std::function<void()>> deferred;
};

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {
    platform::RegisterPlatformTypes(platform::Registry::Global());
    // The previous engine is kept as a plain pointer and restored on destruction, so nested
    // engines must be destroyed innermost first.
    impl_->previous = Current();
    SetCurrent(this);
}

Engine::~Engine() {
    // Done before the previous engine is restored, so OnDestroy hooks still find this one through
    // Current().
    impl_->Shutdown();
    if (Current() == this)
        SetCurrent(impl_->previous);
}

platform::Logger& Engine::Log() {
    return *impl_;
}
platform::SettingsStore& Engine::Settings() {
    return *impl_->settings;
}
platform::FileSystem& Engine::Files() {
    return *impl_->files;
}
platform::HttpClient& Engine::Http() {
    return *impl_->http;
}
platform::NetworkStatus& Engine::Network() {
    return impl_->network;
}
platform::ScreenService& Engine::Screen() {
    return impl_->screen;
}
platform::GameClock& Engine::Time() {
    return impl_->clock;
}
platform::RandomSource& Engine::Random() {
    return *impl_->random;
}
platform::UrlOpener& Engine::Urls() {
    return impl_->Urls();
}
platform::SceneLoader& Engine::Scenes() {
    return *impl_;
}
platform::TextureFactory& Engine::Textures() {
    return impl_->textures;
}
platform::ImmediateGui& Engine::Gui() {
    return *impl_->gui;
}
platform::WallClock& Engine::Wall() {
    return impl_->wall;
}
platform::SdkSet& Engine::Sdks() {
    return impl_->sdks;
}
host::Journal& Engine::Journal() {
    return impl_->journal;
}
void Engine::SetWallClock(SystemTime utc) {
    impl_->wall.Set(utc);
}
HostWallClock& Engine::WallClock() {
    return impl_->wall;
}

void Engine::Invoke(Component& target, std::string_view operation, double delaySeconds) {
    impl_->Invoke(target, operation, delaySeconds, 0, false);
}

void Engine::InvokeRepeating(Component& target, std::string_view operation, double delaySeconds,
                             double repeatSeconds) {
    impl_->Invoke(target, operation, delaySeconds, repeatSeconds, true);
}

platform::RoutineHandle Engine::StartRoutine(Component& owner, platform::Routine routine) {
    return impl_->StartRoutine(owner, std::move(routine));
}

void Engine::StopRoutine(platform::RoutineHandle handle) {
    impl_->StopRoutine(handle.id);
}

std::vector<GameObject*> Engine::RootObjects() {
    return impl_->RootPtrs();
}

void Engine::ComponentDestroying(Component& component) {
    impl_->ComponentDestroying(component);
}

void Engine::ResumeAfter(RoutineId id, double seconds) {
    impl_->ResumeAfter(id, seconds);
}
void Engine::ResumeSoon(RoutineId id) {
    impl_->ResumeSoon(id);
}

void Engine::SetHttp(std::unique_ptr<platform::HttpClient> http, Pump* pump) {
    impl_->SetHttp(std::move(http), pump);
}

void Engine::SetRandom(std::unique_ptr<platform::RandomSource> random) {
    // Passing null starts a new generator from the configured seed, so the sequence begins again
    // from its start.
    impl_->random =
        random ? std::move(random) : std::make_unique<SeededRandom>(impl_->options.seed);
}

void Engine::SetUrlOpener(std::unique_ptr<platform::UrlOpener> urls) {
    impl_->urls = std::move(urls);
}

void Engine::SetReachability(platform::NetworkReachability reachability) {
    impl_->network.Set(reachability);
}

void Engine::SetScreenSize(int width, int height) {
    impl_->screen.SetSize(width, height);
}

void Engine::SetGui(std::unique_ptr<GuiBackend> gui) {
    // Null brings back the headless GUI, so `gui` can be dereferenced without a check.
    impl_->gui = gui ? std::move(gui) : std::make_unique<HeadlessGui>();
}

const std::filesystem::path& Engine::DataFolder() const {
    return impl_->dataFolder;
}

// The pump is not owned and must be removed before it is destroyed. Adding it twice has no effect,
// so it is polled once per step.
void Engine::AddPump(Pump& pump) {
    auto& pumps = impl_->pumps;
    if (std::find(pumps.begin(), pumps.end(), &pump) == pumps.end())
        pumps.push_back(&pump);
}

void Engine::RemovePump(Pump& pump) {
    std::erase(impl_->pumps, &pump);
    // Forgotten here as well, or a later SetHttp could remove an unrelated pump that had come to
    // occupy the same address.
    if (impl_->httpPump == &pump)
        impl_->httpPump = nullptr;
}

void Engine::AddLogSink(LogSink& sink) {
    std::lock_guard lock(impl_->sinkMutex);
    auto& sinks = impl_->sinks;
    if (std::find(sinks.begin(), sinks.end(), &sink) == sinks.end())
        sinks.push_back(&sink);
}

void Engine::RemoveLogSink(LogSink& sink) {
    // Records are delivered under the same mutex, so once this returns no other thread is still
    // inside the sink and it may be destroyed.
    std::lock_guard lock(impl_->sinkMutex);
    std::erase(impl_->sinks, &sink);
}

const CaptureLog& Engine::Captured() const {
    return impl_->capture;
}

const std::vector<std::string>& Engine::OpenedUrls() const {
    // The cast gives null both when no opener is set and when a custom one doesn't record. In the
    // second case the list holds just what the default opener had recorded.
    if (auto* recording = dynamic_cast<const RecordingUrlOpener*>(impl_->urls.get())) {
        return recording->Opened();
    }
    return impl_->defaultUrls.Opened();
}

// Returns the index LoadScene takes. Entries are only ever appended, so indices stay valid; the
// file itself is not opened until the scene is loaded.
int Engine::AddSceneFile(const std::filesystem::path& path) {
    Impl::SceneEntry entry;
    entry.isFile = true;
    entry.file = path;
    entry.name = path.stem().string();
    impl_->scenes.push_back(std::move(entry));
    return impl_->SceneCount() - 1;
}

int Engine::AddSceneJson(std::string json, std::string name) {
    Impl::SceneEntry entry;
    entry.json = std::move(json);
    entry.name = std::move(name);
    impl_->scenes.push_back(std::move(entry));
    return impl_->SceneCount() - 1;
}

void Engine::LoadScene(int index) {
    impl_->LoadScene(index);
}

// The new object becomes the last root. Components added to it are woken and started by a later
// step, not here.
GameObject& Engine::CreateObject(std::string name) {
    impl_->roots.push_back(std::make_unique<GameObject>(std::move(name), this));
    return *impl_->roots.back();
}

GameObject* Engine::FindObject(std::string_view path) const {
    return FindInRoots(impl_->RootPtrs(), path);
}

void Engine::DestroyObject(GameObject& object) {
    if (!impl_->OwnsObject(object)) {
        throw std::invalid_argument("DestroyObject: '" + object.Name() +
                                    "' is not an object of the loaded scene");
    }
    // Holds a weak reference because the destruction may be deferred. If the object has gone by
    // then, through its parent or an earlier request, nothing happens.
    impl_->Later([impl = impl_.get(), ref = object.Weak()] {
        if (GameObject* o = ref.Get())
            impl->DestroyNow(*o);
    });
}

double Engine::Now() const {
    return impl_->now;
}

void Engine::RunFor(double seconds) {
    // Counts from the real clock where there is one, so time passed since the last step isn't used
    // up by the run. Negative durations count as zero.
    impl_->Run(impl_->ClockNow() + std::max(seconds, 0.0), nullptr);
}

void Engine::RunUntil(double time) {
    impl_->Run(time, nullptr);
}

bool Engine::RunUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return impl_->Run(impl_->ClockNow() + std::max(timeoutSeconds, 0.0), &done);
}

// Lets time pass without any step, so timers and frames fall behind. After a stall of 0.5 s the
// next run makes up for it with one long frame, not a series of short ones.
void Engine::StallFor(double seconds) {
    if (!(seconds > 0))
        return;
    if (impl_->options.clock == ClockKind::Real) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    } else {
        impl_->SetNow(impl_->now + seconds);
    }
}

namespace {

std::string PrivateCallError(const Component& target, std::string_view operation) {
    return fmt::format("Call: operation '{}' of {} is private; only its own delayed calls reach it",
                       operation, target.Class().name);
}

}  // namespace

// Calls an operation from outside, immediately. Unlike Invoke it enforces access, so private
// operations are refused with a logged error.
void Engine::Call(Component& target, std::string_view operation) {
    const platform::OperationInfo* op = target.Class().FindOperation(operation);
    if (!op || !op->call) {
        impl_->Error(fmt::format("Call: {} has no operation '{}'", target.Class().name, operation));
        return;
    }
    if (op->access != platform::Access::Public) {
        impl_->Error(PrivateCallError(target, operation));
        return;
    }
    if (target.EngineState().destroying)
        return;
    // When called outside a dispatch, destructions and scene loads the operation asks for are
    // complete by the time this returns.
    Impl::Scope scope(*impl_);
    impl_->Guard([&] { op->call(target); });
}

void Engine::Call(Component& target, std::string_view operation, GameObject& argument) {
    const platform::OperationInfo* op = target.Class().FindOperation(operation);
    if (!op || !op->callWithObject) {
        impl_->Error(fmt::format("Call: {} has no operation '{}' that takes an object",
                                 target.Class().name, operation));
        return;
    }
    if (op->access != platform::Access::Public) {
        impl_->Error(PrivateCallError(target, operation));
        return;
    }
    if (target.EngineState().destroying)
        return;
    Impl::Scope scope(*impl_);
    impl_->Guard([&] { op->callWithObject(target, argument); });
}

void Engine::Guarded(const std::function<void()>& fn) {
    Impl::Scope scope(*impl_);
    impl_->Guard(fn);
}

void Engine::SendApplicationPause(bool paused) {
    impl_->Broadcast([paused](Component& c) { c.OnApplicationPause(paused); });
}

void Engine::SendApplicationFocus(bool focused) {
    impl_->Broadcast([focused](Component& c) { c.OnApplicationFocus(focused); });
}

// Counts a repeating call once and leaves out routine waits, as well as calls whose target is gone
// or being destroyed.
std::size_t Engine::PendingDelayedCalls() const {
    std::size_t n = 0;
    for (auto& [key, timer] : impl_->timers) {
        if (timer.kind == Impl::Timer::Kind::Call && Live(timer.ref))
            ++n;
    }
    return n;
}

std::size_t Engine::LiveRoutines() const {
    return impl_->routines.size();
}

bool Engine::RoutineRunning(platform::RoutineHandle handle) const {
    auto it = impl_->routines.find(handle.id);
    // A routine asked to stop while it runs stays in the map until it gives control back, but
    // already counts as not running. LiveRoutines still includes it.
    return it != impl_->routines.end() && !it->second.stopRequested;
}

}  // namespace host
