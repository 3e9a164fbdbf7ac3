// The simulated Android bridge in a play run, and its script command.
#include "app/play/sdks/play_android.h"

#include <stdexcept>

#include "xpromo/host/sim/android.h"

namespace xpromo::app {

namespace {

class AndroidPlaySdk final : public PlaySdk {
public:
    explicit AndroidPlaySdk(const PlayEnvironment& env)
        : sim_(env.engine.Journal(),
               env.android ? host::SimulatedAndroid::Platform::Android
                           : host::SimulatedAndroid::Platform::Desktop,
               &env.engine.Log()) {
        env.engine.Sdks().Install<platform::AndroidBridge>(&sim_);
        // Posted work runs at the engine's next step, so that runs repeat exactly.
        sim_.HoldUiThread();
        env.engine.AddPump(sim_);
    }

    std::string_view Word() const override { return "android"; }

    void Check(const std::vector<ScriptField>& fields) const override {
        if (fields.size() != 2 || fields[0] != "fail" || !fields[1])
            throw std::invalid_argument("usage: android fail STEP");
        if (!host::SimulatedAndroid::IsFailableStep(*fields[1])) {
            throw std::invalid_argument("unknown step '" + *fields[1] + "' (" +
                                        host::SimulatedAndroid::FailableSteps() + ")");
        }
    }

    void Run(const std::vector<ScriptField>& fields) override { sim_.Fail(*fields[1]); }

    // Also lets the UI thread finish what it was given, before the engine goes.
    void Report(PlayReport& report) const override {
        sim_.RunPosted();
        const auto visibility = sim_.SystemUiVisibility();
        report["android"] = {
            {"system_ui_visibility", visibility ? PlayReport(*visibility) : PlayReport(nullptr)}};
    }

private:
    mutable host::SimulatedAndroid sim_;
};

}  // namespace

std::unique_ptr<PlaySdk> MakeAndroidPlaySdk(const PlayEnvironment& env) {
    return std::make_unique<AndroidPlaySdk>(env);
}

}  // namespace xpromo::app
