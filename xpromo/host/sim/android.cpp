// The simulated Android bridge: its Java objects, its calls and journal records, its UI thread.
#include "xpromo/host/sim/android.h"

#include <array>
#include <atomic>
#include <stdexcept>

#include "xpromo/host/core/threads.h"

namespace xpromo::host {

namespace {

// OpenClass knows just this class and GetStaticObjectField just the field below; other names
// throw.
constexpr const char* kPlayerClass = "org.xpromo.host.PlayerActivity";
constexpr const char* kActivityField = "currentActivity";
// The names must equal what the bridge methods pass to ThrowIfFailing; for Call that is the Java
// method's own name.
constexpr std::array kFailableSteps = {"open_class", "get_static_field", "getWindow",
                                       "getDecorView", "runOnUiThread"};

enum class Kind { Activity, Window, DecorView };

// The object itself, as opposed to a reference to it. Several ObjectRefs can share one, so a value
// set through one handle is seen through the others.
struct SimObject {
    explicit SimObject(Kind k) : kind(k) {}
    const Kind kind;
    std::atomic<std::int32_t> systemUiVisibility{0};  // decor views only; set on the UI thread
};

// A reference to a simulated object; every call that returns an object hands out a new one,
// as Java's local references are.
struct ObjectRef final : platform::JavaObject {
    explicit ObjectRef(std::shared_ptr<SimObject> o) : object(std::move(o)) {}
    std::shared_ptr<SimObject> object;
};

struct ClassRef final : platform::JavaObject {
    explicit ClassRef(std::string n) : name(std::move(n)) {}
    std::string name;
};

struct RunnableRef final : platform::JavaObject {
    explicit RunnableRef(std::function<void()> r) : run(std::move(r)) {}
    std::function<void()> run;
};

// Gives nullptr for a null reference and also for a class or a runnable, so Call reports all of
// these as a call on null.
SimObject* ObjectOf(const platform::JavaRef& ref) {
    auto* r = dynamic_cast<ObjectRef*>(ref.get());
    return r ? r->object.get() : nullptr;
}

}  // namespace

struct SimulatedAndroid::Objects {
    std::shared_ptr<SimObject> activity = std::make_shared<SimObject>(Kind::Activity);
    std::shared_ptr<SimObject> window = std::make_shared<SimObject>(Kind::Window);
    mutable std::mutex mutex;  // guards decorView, which ReplaceDecorView swaps
    std::shared_ptr<SimObject> decorView = std::make_shared<SimObject>(Kind::DecorView);

    // Returns a copy of the pointer taken under the lock, so the caller's view stays alive if
    // ReplaceDecorView swaps it right afterwards.
    std::shared_ptr<SimObject> DecorView() const {
        std::lock_guard lock(mutex);
        return decorView;
    }
};

SimulatedAndroid::SimulatedAndroid(Journal& journal, Platform platform, platform::Logger* errors)
    : journal_(journal),
      android_(platform == Platform::Android),
      errors_(errors),
      objects_(std::make_shared<Objects>()) {
    // The thread starts in the constructor's body, when the queue, its mutex and the flags already
    // exist. A desktop has no UI thread, which is why RunPosted and WaitUntilIdle return early
    // there.
    if (android_)
        uiThread_ = std::thread([this] { UiLoop(); });
}

SimulatedAndroid::~SimulatedAndroid() {
    if (!uiThread_.joinable())
        return;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        // The hold is lifted so that UiLoop runs what is still queued before it ends; if it stayed
        // held, the loop would return and leave those runnables unrun.
        held_ = false;
    }
    queueChanged_.notify_all();
    uiThread_.join();
}

std::string SimulatedAndroid::PlayerClassName() const {
    return kPlayerClass;
}

bool SimulatedAndroid::IsFailableStep(const std::string& step) {
    for (const char* s : kFailableSteps) {
        if (step == s)
            return true;
    }
    return false;
}

std::string SimulatedAndroid::FailableSteps() {
    std::string out;
    for (std::size_t i = 0; i < kFailableSteps.size(); ++i)
        out += (i == 0                           ? ""
                : i + 1 == kFailableSteps.size() ? " or "
                                                 : ", ") +
               std::string(kFailableSteps[i]);
    return out;
}

void SimulatedAndroid::Fail(const std::string& step) {
    if (!IsFailableStep(step)) {
        throw std::invalid_argument("android fail: unknown step '" + step + "' (" +
                                    FailableSteps() + ")");
    }
    std::lock_guard lock(failMutex_);
    // Entries add up: calling Fail twice with "getWindow" makes the next two getWindow calls
    // throw.
    failing_.insert(step);
}

void SimulatedAndroid::ThrowIfFailing(const std::string& step) {
    std::lock_guard lock(failMutex_);
    auto it = failing_.find(step);
    if (it == failing_.end())
        return;
    // Erasing by iterator removes one entry; erasing by name would drop every failure scripted for
    // this step.
    failing_.erase(it);
    throw std::runtime_error("Android: " + step + " failed (scripted failure)");
}

void SimulatedAndroid::RequireAndroid(const char* what) const {
    if (!android_)
        throw std::logic_error(std::string("Android bridge: ") + what + " called on a desktop");
}

// The call is journalled before anything but the platform check can throw, so a scripted failure
// or an unknown class still leaves a record. GetStaticObjectField and Call keep the same order.
platform::JavaRef SimulatedAndroid::OpenClass(const std::string& name) {
    RequireAndroid("open_class");
    journal_.Record("android", "open_class", {name});
    ThrowIfFailing("open_class");
    if (name != kPlayerClass)
        throw std::runtime_error("Android: no Java class '" + name + "'");
    return std::make_shared<ClassRef>(name);
}

platform::JavaRef SimulatedAndroid::GetStaticObjectField(const platform::JavaRef& javaClass,
                                                         const std::string& field) {
    RequireAndroid("get_static_field");
    journal_.Record("android", "get_static_field", {field});
    ThrowIfFailing("get_static_field");
    // The reference must be one that OpenClass returned; a null one and a reference to something
    // else both end in the error below.
    auto* cls = dynamic_cast<ClassRef*>(javaClass.get());
    if (!cls)
        throw std::runtime_error("Android: get_static_field '" + field + "' on a null class");
    if (cls->name != kPlayerClass || field != kActivityField)
        throw std::runtime_error("Android: no static field '" + field + "' in " + cls->name);
    return std::make_shared<ObjectRef>(objects_->activity);
}

platform::JavaRef SimulatedAndroid::Call(const platform::JavaRef& target, const std::string& method,
                                         std::span<const platform::JavaArg> args) {
    RequireAndroid("a Java method");
    nlohmann::json journalArgs = nlohmann::json::array();
    // Only 32-bit integers reach the journal. A runnable has no value to record, so runOnUiThread
    // is journalled with an empty list.
    for (const auto& arg : args) {
        if (const auto* i = std::get_if<std::int32_t>(&arg))
            journalArgs.push_back(*i);
    }
    journal_.Record("android", method, journalArgs);
    // This comes before the target is checked, so a scripted failure is used up even by a call on
    // null.
    ThrowIfFailing(method);

    SimObject* object = ObjectOf(target);
    if (!object)
        throw std::runtime_error("Android: " + method + " called on null");
    // Name, object kind and arguments have to match together: getWindow on a window, or with an
    // argument, falls through to this error.
    auto noSuchMethod = [&] {
        return std::runtime_error("Android: no method " + method + " with " +
                                  std::to_string(args.size()) + " argument(s) on this object");
    };
    if (method == "getWindow" && object->kind == Kind::Activity && args.empty())
        return std::make_shared<ObjectRef>(objects_->window);
    if (method == "getDecorView" && object->kind == Kind::Window && args.empty())
        return std::make_shared<ObjectRef>(objects_->DecorView());
    if (method == "runOnUiThread" && object->kind == Kind::Activity && args.size() == 1) {
        const auto* ref = std::get_if<platform::JavaRef>(&args[0]);
        auto* runnable = ref ? dynamic_cast<RunnableRef*>(ref->get()) : nullptr;
        if (!runnable)
            throw std::runtime_error("Android: runOnUiThread needs a Runnable");
        // The function is copied into the queue, so the same runnable can be posted again. The
        // call returns without waiting for it, and the null result stands for Java's void.
        Post(runnable->run);
        return nullptr;
    }
    if (method == "setSystemUiVisibility" && object->kind == Kind::DecorView && args.size() == 1 &&
        std::holds_alternative<std::int32_t>(args[0])) {
        object->systemUiVisibility.store(std::get<std::int32_t>(args[0]));
        return nullptr;
    }
    throw noSuchMethod();
}

platform::JavaRef SimulatedAndroid::MakeRunnable(std::function<void()> run) {
    RequireAndroid("make_runnable");
    return std::make_shared<RunnableRef>(std::move(run));
}

// Only makes a journal record; the reference itself lives until its last holder lets go of it.
void SimulatedAndroid::ReleaseClass(const platform::JavaRef& javaClass) {
    RequireAndroid("release_class");
    (void)javaClass;
    journal_.Record("android", "release_class");
}

std::optional<std::int32_t> SimulatedAndroid::SystemUiVisibility() const {
    if (!android_)
        return std::nullopt;
    return objects_->DecorView()->systemUiVisibility.load();
}

void SimulatedAndroid::ReplaceDecorView() {
    std::lock_guard lock(objects_->mutex);
    // Handles to the old view keep it alive, but what is set through them no longer shows in
    // SystemUiVisibility, which reads the current view.
    objects_->decorView = std::make_shared<SimObject>(Kind::DecorView);
}

void SimulatedAndroid::Post(std::function<void()> run) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(run));
    }
    queueChanged_.notify_all();
}

// A runnable that is already running goes on to its end; the hold counts when UiLoop next looks at
// the queue.
void SimulatedAndroid::HoldUiThread() {
    std::lock_guard lock(queueMutex_);
    held_ = true;
}

void SimulatedAndroid::ReleaseUiThread() {
    {
        std::lock_guard lock(queueMutex_);
        held_ = false;
    }
    queueChanged_.notify_all();
}

// Must not be called from a runnable: running_ stays true until that runnable returns, so the wait
// would never end.
void SimulatedAndroid::RunPosted() {
    if (!android_)
        return;
    std::unique_lock lock(queueMutex_);
    const bool wasHeld = held_;
    held_ = false;
    queueChanged_.notify_all();
    // The wait gives up the mutex while it sleeps, so the UI thread can work and runnables can
    // post more. It returns with the mutex locked again, so the old hold is back before UiLoop can
    // take another runnable.
    queueChanged_.wait(lock, [this] { return queue_.empty() && !running_; });
    held_ = wasHeld;
}

void SimulatedAndroid::WaitUntilIdle() {
    if (!android_)
        return;
    std::unique_lock lock(queueMutex_);
    // While held, a filled queue counts as idle: with three runnables waiting this returns as soon
    // as none is running, and the three stay queued.
    queueChanged_.wait(lock, [this] { return (queue_.empty() || held_) && !running_; });
}

void SimulatedAndroid::UiLoop() {
    SetCurrentThreadName("ui");
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return stopping_ || (!held_ && !queue_.empty()); });
        // Stopping alone does not end the loop; with two runnables queued and no hold, both run
        // first.
        if (stopping_ && (held_ || queue_.empty()))
            return;
        std::function<void()> run = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        // The runnable runs without the mutex, so it can post further runnables itself.
        lock.unlock();
        try {
            run();
        } catch (const std::exception& e) {
            if (errors_)
                errors_->Error(std::string("Android UI thread: ") + e.what());
        }
        lock.lock();
        running_ = false;
        // RunPosted and WaitUntilIdle sleep on the same condition variable as this loop, so all
        // waiters are woken and each checks its own condition.
        queueChanged_.notify_all();
    }
}

}  // namespace xpromo::host
