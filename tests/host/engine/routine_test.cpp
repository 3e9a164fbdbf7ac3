// Routines: synchronous start, waits, stopping from outside and from inside, owners that go.
#include <gtest/gtest.h>

#include "probe.h"
#include "xpromo/platform/routine.h"

namespace xpromo {
namespace {

using enginetest::Probe;
using enginetest::Trace;

// Notes its own destruction, so a test sees when a routine frame is gone.
struct FrameWitness {
    // Read when the frame is destroyed, so the probe must outlive the frame. That holds even when
    // the owner is destroyed: its frames go after OnDestroy but while the probe can still write.
    Probe* probe;
    ~FrameWitness() { probe->Note("frame gone"); }
};

// Writes r0 at once, r1 after 1.0 and r2 at 1.0 + 0.5 = 1.5 seconds. The witness is a local of the
// frame, so it lives across the waits and speaks up however the frame ends.
platform::Routine Steps(Probe& p) {
    FrameWitness witness{&p};
    p.Note("r0");
    co_await platform::WaitForSeconds{1.0};
    p.Note("r1");
    co_await platform::WaitForSeconds{0.5};
    p.Note("r2");
}

class RoutineTest : public testing::Test {
protected:
    void SetUp() override { enginetest::BeginTest(); }
    host::Engine engine;
    // Must stay declared after the engine it is built on. Both members are set up before SetUp
    // runs, so the probe is already woken and started when BeginTest clears the trace.
    Probe& probe = enginetest::AddProbe(engine, "Probe", "p");
};

TEST_F(RoutineTest, RunsToItsFirstWaitAtOnceThenResumesOnTime) {
    auto handle = probe.StartRoutine(Steps(probe));
    // Read before the loop has run: the first stretch is executed inside StartRoutine itself.
    EXPECT_EQ(Trace(), std::vector<std::string>{"p:r0@0.000"});
    EXPECT_TRUE(engine.RoutineRunning(handle));
    // Stops just short of the wait's end at 1.0. The next run goes on to 1.999 and so covers both
    // remaining steps.
    engine.RunFor(0.999);
    EXPECT_EQ(Trace().size(), 1u);
    engine.RunFor(1.0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:r0@0.000", "p:r1@1.000", "p:r2@1.500",
                                                 "p:frame gone@1.500"}));
    EXPECT_FALSE(engine.RoutineRunning(handle));
    EXPECT_EQ(engine.LiveRoutines(), 0u);
    // Stopping a finished routine, twice, or one that never existed: no effect.
    probe.StopRoutine(handle);
    probe.StopRoutine(handle);
    probe.StopRoutine(platform::RoutineHandle{987654});
    probe.StopRoutine(platform::RoutineHandle{});
    EXPECT_EQ(Trace().size(), 4u);
}

TEST_F(RoutineTest, StopByHandleDestroysTheFrameNow) {
    auto handle = probe.StartRoutine(Steps(probe));
    auto other = probe.StartRoutine(Steps(probe));
    engine.RunFor(0.5);
    probe.StopRoutine(handle);
    EXPECT_EQ(Trace().back(), "p:frame gone@0.500");
    EXPECT_FALSE(engine.RoutineRunning(handle));
    EXPECT_TRUE(engine.RoutineRunning(other));
    engine.RunFor(2);
    // Both routines write with the same tag, so only the count tells them apart: one r2 means the
    // survivor finished and the stopped one didn't.
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "p:r2@1.500"), 1);
}

TEST_F(RoutineTest, DestroyingTheOwnerStopsItsRoutines) {
    probe.StartRoutine(Steps(probe));
    engine.RunFor(0.5);
    engine.DestroyObject(probe.Object());
    EXPECT_EQ(engine.LiveRoutines(), 0u);
    // OnDestroy comes before the frames are torn down, so a component's hook runs while its
    // routines still exist.
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"p:r0@0.000", "p:OnDestroy@0.500", "p:frame gone@0.500"}));
    engine.RunFor(2);
    EXPECT_EQ(Trace().size(), 3u);
}

// The handle is known only once StartRoutine has returned, so the routine gets a pointer to it.
// The first wait is needed for that: without it *self would be read before it was assigned.
platform::Routine StopsItself(Probe& p, host::Engine& e, platform::RoutineHandle* self) {
    FrameWitness witness{&p};
    co_await platform::WaitForSeconds{1.0};
    e.StopRoutine(*self);
    p.Note("rest of this stretch");  // runs: the frame goes when it is back in the engine
    co_await platform::WaitForSeconds{1.0};
    p.Note("never");
}

TEST_F(RoutineTest, ARoutineStoppingItselfEndsAtItsNextWait) {
    platform::RoutineHandle handle;
    handle = probe.StartRoutine(StopsItself(probe, engine, &handle));
    engine.RunFor(3);
    // The frame goes at 1.000, when the routine reaches its second wait, and not at 2.000 when
    // that wait would have ended.
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"p:rest of this stretch@1.000", "p:frame gone@1.000"}));
    EXPECT_EQ(engine.LiveRoutines(), 0u);
}

platform::Routine StoppedBeforeItsFirstWait(Probe& p, host::Engine& e) {
    FrameWitness witness{&p};
    // The owner goes once this stretch is back in the engine, not under the routine's feet.
    e.DestroyObject(p.Object());
    p.Note("still here");
    co_await platform::WaitForSeconds{1.0};
    p.Note("never");
}

TEST_F(RoutineTest, OwnerDestroyedFromInsideItsRoutineGoesAtTheEndOfTheCall) {
    probe.StartRoutine(StoppedBeforeItsFirstWait(probe, engine));
    // No loop has run, so the destruction was carried out before StartRoutine returned. The
    // fixture's probe reference is dead from here on; the checks below ask only the engine.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:still here@0.000", "p:OnDestroy@0.000",
                                                 "p:frame gone@0.000"}));
    EXPECT_EQ(engine.LiveRoutines(), 0u);
    EXPECT_EQ(engine.FindObject("Probe"), nullptr);
}

// Fails after a wait, so the exception comes up in the loop's resume and not in the test's own
// call to StartRoutine.
platform::Routine Fails(Probe& p) {
    co_await platform::WaitForSeconds{0.5};
    p.Note("about to fail");
    throw std::runtime_error("routine gave up at step 2");
}

TEST_F(RoutineTest, AnExceptionEscapingARoutineIsOneErrorLine) {
    probe.StartRoutine(Fails(probe));
    engine.RunFor(1);
    EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
              std::vector<std::string>{"routine gave up at step 2"});
    EXPECT_EQ(engine.LiveRoutines(), 0u);
}

platform::Routine Fetch(Probe& p) {
    // The request is kept in a local so that it lives in the frame through the wait and while the
    // response is read.
    auto request = p.Http().Get("http://127.0.0.1:1/moregames/ver.html");
    const platform::HttpResponse& response = co_await *request;
    p.Note(fmt::format("network={} error={}", response.isNetworkError, response.error));
}

TEST_F(RoutineTest, TheDefaultHttpClientFailsEveryRequestFromTheLoop) {
    probe.StartRoutine(Fetch(probe));
    EXPECT_TRUE(Trace().empty());  // not completed inside Send
    // No time has to pass: a zero-length run is enough to deliver the failure. With no client set
    // up, the result doesn't depend on the network.
    engine.RunFor(0);
    EXPECT_EQ(Trace(),
              std::vector<std::string>{"p:network=true error=no HTTP client configured@0.000"});
}

// Has no end of its own; it runs until its frame is destroyed from outside.
platform::Routine Ticks(Probe& p) {
    for (;;) {
        co_await platform::WaitForSeconds{0.5};
        p.Note("tick");
    }
}

TEST_F(RoutineTest, DeactivationStopsOnlyTheFrameHooks) {
    // Turned on so that frame hooks would show up in the trace if they ran while the object is
    // inactive.
    probe.traceFrames = true;
    probe.StartRoutine(Ticks(probe));
    probe.Invoke("A", 0.75);
    probe.Object().SetActive(false);
    engine.RunFor(1.0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:tick@0.500", "p:A@0.750", "p:tick@1.000"}));
    Trace().clear();
    probe.Object().SetActive(true);
    // Reaches the frame at 61/60 = 1.017 seconds. The next tick is due at 1.5, so only the frame
    // hooks appear.
    engine.RunFor(1.0 / 60);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:Update@1.017", "p:OnGui@1.017"}));
}

}  // namespace
}  // namespace xpromo
