#pragma once
// A component that writes what happens to it into a trace, for the engine's tests.
#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/object.h"

namespace xpromo::enginetest {

// Every Probe writes "<tag>:<event>@<time>" here.
inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

class Probe : public platform::Component {
public:
    std::string tag = "p";
    int count = 7;
    double ratio = 0.5;
    bool traceFrames = false;
    platform::GameObject* buddy = nullptr;
    platform::GameObject* switchOff = nullptr;  // deactivated by this probe's next Update
    std::vector<platform::GameObject*> crowd;
    std::vector<std::string> words{"default"};

    void Note(const std::string& event) {
        double t = Object().GetEngine() ? Time().Time() : -1;
        Trace().push_back(fmt::format("{}:{}@{:.3f}", tag, event, t));
    }

    void Awake() override { Note(buddy ? "Awake buddy=" + buddy->Name() : "Awake"); }
    void Start() override { Note("Start"); }
    void Update() override {
        if (traceFrames)
            Note("Update");
        if (switchOff) {
            switchOff->SetActive(false);
            switchOff = nullptr;
        }
    }
    void OnGui() override {
        if (traceFrames)
            Note("OnGui");
    }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationFocus(bool focused) override { Note(focused ? "Focus" : "Blur"); }
    void OnDestroy() override { Note("OnDestroy"); }

    void A() { Note("A"); }
    void B() { Note("B"); }
    void C() { Note("C"); }
    // Schedules A with no delay from inside a call.
    void ChainA() {
        Note("ChainA");
        Invoke("A", 0);
    }
    void Throw() { throw std::runtime_error("Probe failed on purpose"); }

    static void Describe(platform::TypeInfo<Probe>& t) {
        t.Name("EngineTestProbe")
            .Field("tag", &Probe::tag)
            .Field("count", &Probe::count)
            .Field("ratio", &Probe::ratio)
            .Field("traceFrames", &Probe::traceFrames)
            .Field("buddy", &Probe::buddy)
            .Field("crowd", &Probe::crowd)
            .Field("words", &Probe::words)
            .Operation("A", &Probe::A)
            .Operation("B", &Probe::B)
            .Operation("C", &Probe::C)
            .Operation("ChainA", &Probe::ChainA)
            .Operation("Throw", &Probe::Throw);
    }
};

// Registers the probe class and clears the trace; every test starts with it.
inline void BeginTest() {
    platform::Registry::Global().Add<Probe>();
    Trace().clear();
}

// A probe on a fresh root object, woken and started.
inline Probe& AddProbe(host::Engine& engine, const std::string& name, const std::string& tag) {
    auto& probe = engine.CreateObject(name).AddComponent<Probe>();
    probe.tag = tag;
    engine.RunFor(0);
    Trace().clear();
    return probe;
}

}  // namespace xpromo::enginetest
