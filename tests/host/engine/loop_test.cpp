// The loop on virtual time: pumps, stopping conditions and protection against bad pumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "probe.h"

namespace xpromo {
namespace {

using enginetest::Probe;
using enginetest::Trace;

// Runs actions at set engine times, as a scripted transport would complete requests.
class ScriptedPump : public host::Pump {
public:
    std::multimap<double, std::function<void()>> script;
    bool stuck = false;  // claims work is due but never does it
    std::vector<double> polls;

    void Poll(double now) override {
        polls.push_back(now);
        while (!script.empty() && script.begin()->first <= now) {
            auto fn = std::move(script.begin()->second);
            script.erase(script.begin());
            fn();
        }
    }
    std::optional<double> NextDue() const override {
        if (stuck)
            return 0.0;
        if (script.empty())
            return std::nullopt;
        return script.begin()->first;
    }
    bool Busy() const override { return stuck || !script.empty(); }
};

// Waits for the pump to resume it, as a routine awaiting a request does.
struct PumpWait {
    ScriptedPump& pump;
    double at;
    bool await_ready() const noexcept { return false; }
    void await_suspend(platform::Routine::Handle h) const {
        auto* host = h.promise().host;
        auto id = h.promise().id;
        pump.script.emplace(at, [host, id] { host->ResumeSoon(id); });
    }
    void await_resume() const noexcept {}
};

platform::Routine AwaitPump(Probe& p, ScriptedPump& pump, double at) {
    co_await PumpWait{pump, at};
    p.Note("resumed");
}

class LoopTest : public testing::Test {
protected:
    void SetUp() override {
        enginetest::BeginTest();
        engine.AddPump(pump);
    }
    void TearDown() override { engine.RemovePump(pump); }
    ScriptedPump pump;
    host::Engine engine;
    Probe& probe = enginetest::AddProbe(engine, "P", "p");
};

TEST_F(LoopTest, APumpIsPolledAtItsDueTimeAndBeforeTimersOfThatInstant) {
    probe.Invoke("A", 0.3);
    probe.StartRoutine(AwaitPump(probe, pump, 0.3));
    pump.script.emplace(0.2, [&] { probe.Note("pump"); });
    engine.RunFor(1);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:pump@0.200", "p:resumed@0.300", "p:A@0.300"}));
    EXPECT_THAT(pump.polls, testing::Contains(0.2));
}

TEST_F(LoopTest, RunUntilStopsRightAfterTheItemThatMadeItTrue) {
    probe.InvokeRepeating("A", 0.25, 0.25);
    probe.Invoke("B", 0.5);
    int calls = 0;
    bool done = engine.RunUntil(
        [&] {
            ++calls;
            return Trace().size() == 2;
        },
        10);
    EXPECT_TRUE(done);
    EXPECT_EQ(engine.Now(), 0.5);
    // B was scheduled before A's second tick was, so it goes first.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:A@0.250", "p:B@0.500"}));
    engine.RunFor(0);  // what else was due at that instant still runs
    EXPECT_EQ(Trace().back(), "p:A@0.500");

    EXPECT_FALSE(engine.RunUntil([] { return false; }, 2));
    EXPECT_DOUBLE_EQ(engine.Now(), 2.5);
    EXPECT_GT(calls, 2);
}

TEST_F(LoopTest, APumpThatNeverCompletesItsWorkIsAnErrorNotAHang) {
    pump.stuck = true;
    EXPECT_THROW(engine.RunFor(1), std::runtime_error);
    pump.stuck = false;
}

TEST_F(LoopTest, TheLoopCannotBeRunFromInsideACall) {
    engine.Guarded([&] { engine.RunFor(1); });
    EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
              std::vector<std::string>{
                  "the engine loop cannot be run from inside a hook, call or routine"});
}

TEST_F(LoopTest, TheGameClockHoldsStillWithinAStep) {
    std::vector<double> seen;
    pump.script.emplace(0.4, [&] {
        seen.push_back(probe.Time().Time());
        probe.Invoke("A", 0);
    });
    engine.RunFor(0.45);
    EXPECT_EQ(seen, std::vector<double>{0.4});
    EXPECT_EQ(Trace(), std::vector<std::string>{"p:A@0.400"});
    EXPECT_NEAR(probe.Time().DeltaTime(), 1.0 / 60, 1e-9);
}

}  // namespace
}  // namespace xpromo
