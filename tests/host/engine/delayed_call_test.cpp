// Delayed calls: ordering, repetition, calls made from calls, and targets that go away.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "probe.h"

namespace xpromo {
namespace {

using enginetest::Probe;
using enginetest::Trace;

// Checks when and in what order an engine runs calls that a component schedules by operation name.
// Rows of a table pair an action with the exact trace it must leave; the parameterized test gives
// each row a fresh engine and probe, lets the action schedule calls and move virtual time, then
// compares the traces whole. The trace is one list shared by the process, so BeginTest has to
// empty it first. Two separate tests cover schedules that are refused and calls left behind by a
// scene change.
struct TimingCase {
    const char* name;
    std::function<void(host::Engine&, Probe&)> act;
    std::vector<std::string> expected;
};

// A failing case names itself in the first line of its message.
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class DelayedCallTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(DelayedCallTiming, RunsAsScheduled) {
    enginetest::BeginTest();
    host::Engine engine;
    // AddProbe runs the loop for zero seconds and then clears the trace, so Awake and Start are
    // over and the expected lists hold only what the action caused.
    Probe& probe = enginetest::AddProbe(engine, "Probe", "p");
    GetParam().act(engine, probe);
    EXPECT_EQ(Trace(), GetParam().expected);
}

const TimingCase kTimingCases[] = {
    {"SameDueTimeRunsInSchedulingOrder",
     [](host::Engine& e, Probe& p) {
         // B is scheduled before A so that a tie broken by name would show. C comes last but is
         // due first, so due time outranks scheduling order.
         p.Invoke("B", 1.0);
         p.Invoke("A", 1.0);
         p.Invoke("C", 0.5);
         e.RunFor(2);
     },
     {"p:C@0.500", "p:B@1.000", "p:A@1.000"}},
    {"RepeatingFiresAtDelayThenEveryRate",
     [](host::Engine& e, Probe& p) {
         // Due at 0.5, 1.5 and 2.5; the run ends at 2.6, short of the next one at 3.5.
         p.InvokeRepeating("A", 0.5, 1.0);
         e.RunFor(2.6);
     },
     {"p:A@0.500", "p:A@1.500", "p:A@2.500"}},
    {"RepeatingAfterALongStallFiresOnceThenKeepsItsRate",
     [](host::Engine& e, Probe& p) {
         p.InvokeRepeating("A", 0, 1.0);
         e.RunFor(0);
         // The calls due at 1, 2 and 3 fall inside the stall. They collapse into one at 3.5, and
         // the next is counted from there: 3.5 + 1.0 = 4.5, inside the run's end at 4.7.
         e.StallFor(3.5);
         e.RunFor(1.2);
     },
     {"p:A@0.000", "p:A@3.500", "p:A@4.500"}},
    {"OverdueCallsRunInDueOrderAtTheNextStep",
     [](host::Engine& e, Probe& p) {
         // Scheduled in the opposite order to their due times, so the trace shows that overdue
         // calls are sorted by when they were due. Both are stamped 5.000, the time they really
         // ran.
         p.Invoke("B", 2.0);
         p.Invoke("A", 1.0);
         e.StallFor(5);
         e.RunFor(0);
     },
     {"p:A@5.000", "p:B@5.000"}},
    {"ZeroDelayFromInsideACallRunsAfterThoseAlreadyDue",
     [](host::Engine& e, Probe& p) {
         // ChainA schedules A with no delay at 1.0, so A ties with B but was scheduled after it
         // and must wait its turn.
         p.Invoke("ChainA", 1.0);
         p.Invoke("B", 1.0);
         e.RunFor(1.0);
     },
     {"p:ChainA@1.000", "p:B@1.000", "p:A@1.000"}},
    {"ZeroDelayFromOutsideRunsAtTheNextStep",
     [](host::Engine& e, Probe& p) {
         e.RunFor(0.25);
         p.Invoke("A", 0);
         e.RunFor(0);
     },
     {"p:A@0.250"}},
    {"DestroyedBeforeDueNeverRuns",
     [](host::Engine& e, Probe& p) {
         p.Invoke("A", 1.0);
         p.InvokeRepeating("B", 0.25, 0.25);
         e.RunFor(0.6);
         // At 0.6 A is still due at 1.0 and B again at 0.75. Both must leave the queue within this
         // call, as the count is read before the loop runs again.
         e.DestroyObject(p.Object());
         EXPECT_EQ(e.PendingDelayedCalls(), 0u);
         e.RunFor(2);
     },
     {"p:B@0.250", "p:B@0.500", "p:OnDestroy@0.600"}},
    {"DeactivatedObjectStillGetsItsCalls",
     [](host::Engine& e, Probe& p) {
         p.InvokeRepeating("A", 0.5, 0.5);
         p.Object().SetActive(false);
         e.RunFor(1.0);
     },
     {"p:A@0.500", "p:A@1.000"}},
};

// googletest takes only letters, digits and underscores in a parameter name and wants each one
// unique, so a new row's name must be a plain identifier.
INSTANTIATE_TEST_SUITE_P(Cases, DelayedCallTiming, testing::ValuesIn(kTimingCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(DelayedCall, UnknownOperationLogsOneErrorAndSchedulesNothing) {
    enginetest::BeginTest();
    host::Engine engine;
    Probe& probe = enginetest::AddProbe(engine, "Probe", "p");
    // A refused schedule is logged and control returns to the caller; nothing is thrown, so the
    // three attempts run one after the other.
    probe.Invoke("Missing", 1.0);
    probe.InvokeRepeating("AlsoMissing", 0, 1.0);
    probe.InvokeRepeating("A", 0, 0);  // a zero rate would fire forever at one instant
    EXPECT_EQ(engine.PendingDelayedCalls(), 0u);
    engine.RunFor(2);
    EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
              (std::vector<std::string>{
                  "Invoke: EngineTestProbe has no operation 'Missing'",
                  "InvokeRepeating: EngineTestProbe has no operation 'AlsoMissing'",
                  "InvokeRepeating: 'A' needs a positive repeat rate, not 0",
              }));
    EXPECT_TRUE(Trace().empty());
}

TEST(DelayedCall, SceneChangeDropsTheOldSceneCalls) {
    enginetest::BeginTest();
    host::Engine engine;
    int first = engine.AddSceneJson(
        R"({"name": "one", "objects": [{"name": "P", "components": [{"type": "EngineTestProbe"}]}]})",
        "one");
    int second = engine.AddSceneJson(R"({"name": "two", "objects": [{"name": "Q"}]})", "two");
    engine.LoadScene(first);
    auto* probe = engine.FindObject("P")->GetComponent<Probe>();
    probe->InvokeRepeating("A", 0.5, 0.5);
    // Ends between the ticks at 0.5 and 1.0, so one call has run and another is waiting when the
    // scene changes.
    engine.RunFor(0.75);
    // Destroys the first scene at once, at 0.75, so the probe pointer must not be used below this
    // line.
    engine.LoadScene(second);
    engine.RunFor(2);
    EXPECT_EQ(engine.PendingDelayedCalls(), 0u);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"p:Awake@0.000", "p:Start@0.000", "p:A@0.500",
                                                 "p:OnDestroy@0.750"}));
}

}  // namespace
}  // namespace xpromo
