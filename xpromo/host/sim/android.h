#pragma once
// The simulated Android bridge: on a desktop it only says it is not Android; as Android it holds
// an activity, its window and the window's decor view with its system-UI visibility, and a real
// UI thread that runs posted runnables in order. Every call goes to the journal as "android".
//
// Added to an engine as a pump while held, the UI thread runs what was posted at the engine's
// next step and the main thread waits for it there, so runs on virtual time repeat exactly:
//   android.HoldUiThread();
//   engine.AddPump(android);
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "xpromo/host/core/journal.h"
#include "xpromo/host/core/pump.h"
#include "xpromo/platform/log.h"
#include "xpromo/platform/sdk/android.h"

namespace xpromo::host {

class SimulatedAndroid final : public platform::AndroidBridge, public Pump {
public:
    enum class Platform { Desktop, Android };

    // `errors` gets a line for a runnable that throws on the UI thread (Android would crash);
    // it may be null, and must be safe to call from the UI thread.
    SimulatedAndroid(Journal& journal, Platform platform, platform::Logger* errors = nullptr);
    ~SimulatedAndroid() override;
    SimulatedAndroid(const SimulatedAndroid&) = delete;
    SimulatedAndroid& operator=(const SimulatedAndroid&) = delete;

    bool IsAndroid() const override { return android_; }
    std::string PlayerClassName() const override;
    platform::JavaRef OpenClass(const std::string& name) override;
    platform::JavaRef GetStaticObjectField(const platform::JavaRef& javaClass,
                                           const std::string& field) override;
    platform::JavaRef Call(const platform::JavaRef& target, const std::string& method,
                           std::span<const platform::JavaArg> args) override;
    platform::JavaRef MakeRunnable(std::function<void()> run) override;
    void ReleaseClass(const platform::JavaRef& javaClass) override;

    // The steps a script can make fail once: "open_class", "get_static_field", "getWindow",
    // "getDecorView", "runOnUiThread". Throws std::invalid_argument for any other name.
    void Fail(const std::string& step);
    static bool IsFailableStep(const std::string& step);
    // The failable steps for messages: "open_class, get_static_field, ... or runOnUiThread".
    static std::string FailableSteps();

    // The current decor view's system-UI visibility; nullopt on a desktop.
    std::optional<std::int32_t> SystemUiVisibility() const;
    // The window gets a new decor view (visibility 0), as after a configuration change.
    void ReplaceDecorView();
    // Blocks until the UI thread has run everything posted so far and is waiting again.
    void WaitUntilIdle();
    // While held, the UI thread takes up nothing; posted runnables wait in order.
    void HoldUiThread();
    void ReleaseUiThread();
    // Lets the UI thread run everything posted so far, and what that posts, then holds it
    // again if it was held. Returns once it is done.
    void RunPosted();

    // Pump: each engine step runs what was posted before it.
    void Poll(double /*now*/) override { RunPosted(); }
    std::optional<double> NextDue() const override { return std::nullopt; }
    bool Busy() const override { return false; }

    struct Objects;  // the simulated Java objects, shared with their handles

private:
    void ThrowIfFailing(const std::string& step);
    void RequireAndroid(const char* what) const;
    void Post(std::function<void()> run);
    void UiLoop();

    Journal& journal_;
    const bool android_;
    platform::Logger* errors_;
    std::shared_ptr<Objects> objects_;

    std::mutex failMutex_;
    std::multiset<std::string> failing_;  // steps whose next call fails, one entry per call

    // The UI thread's queue: Post appends, UiLoop takes from the front unless held.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    bool held_ = false;
    bool running_ = false;  // a runnable is being run right now
    bool stopping_ = false;
    std::thread uiThread_;
};

}  // namespace xpromo::host
