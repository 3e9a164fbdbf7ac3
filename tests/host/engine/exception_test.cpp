// Exceptions escaping any way into component code become one error line; the engine goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "probe.h"

namespace xpromo {
namespace {

using enginetest::Probe;
using enginetest::Trace;

// Throws once, from the hook named in `failIn`.
class Thrower : public platform::Component {
public:
    // Filled from the scene's JSON, so it is in place before Awake runs. It must equal the text
    // that a hook passes to Fail.
    std::string failIn;
    // Chooses an int in place of a std::exception, so that there is no what() for the engine to
    // report.
    bool throwOther = false;
    // Update and OnGui run in each frame; without this latch they would throw again and again, and
    // a single error line could not be expected.
    bool failed = false;

    // The comparison is by text, as failIn is a std::string. A hook that isn't the chosen one
    // returns quietly, so one class serves each row of the table.
    void Fail(const char* where) {
        if (failIn != where || failed)
            return;
        // Has to be set before either throw, since nothing after a throw runs.
        failed = true;
        if (throwOther)
            throw 42;
        throw std::logic_error(std::string("Thrower failed in ") + where);
    }
    void Awake() override { Fail("Awake"); }
    void Start() override { Fail("Start"); }
    void Update() override { Fail("Update"); }
    void OnGui() override { Fail("OnGui"); }
    void OnApplicationPause(bool) override { Fail("OnApplicationPause"); }
    void OnDestroy() override { Fail("OnDestroy"); }
    void Op() { Fail("Op"); }

    static void Describe(platform::TypeInfo<Thrower>& t) {
        t.Name("EngineTestThrower")
            .Field("failIn", &Thrower::failIn)
            .Field("throwOther", &Thrower::throwOther)
            .Operation("Op", &Thrower::Op);
    }
};

// The wait moves the throw out of StartRoutine and into a later resume by the loop. The Thrower is
// held by reference and must still exist then.
platform::Routine ThrowsAfterAWait(Thrower& t) {
    co_await platform::WaitForSeconds{0.1};
    t.Fail("Routine");
}

// The name in `where` does three jobs: it is the failIn value in the scene, the end of the
// expected message and the name of the test.
struct ThrowCase {
    const char* where;
    std::function<void(host::Engine&, Thrower&)> trigger;
};

// A failing case names itself in the first line of its message.
void PrintTo(const ThrowCase& c, std::ostream* os) {
    *os << c.where;
}

class ExceptionTest : public testing::TestWithParam<ThrowCase> {};

TEST_P(ExceptionTest, BecomesExactlyOneErrorLineWithTheMessage) {
    enginetest::BeginTest();
    // The scene names the class by its registered name, so it must be registered before LoadScene.
    platform::Registry::Global().Add<Thrower>();
    for (bool other : {false, true}) {
        host::Engine engine;
        std::string where = GetParam().where;
        // When the case is Awake the exception is raised during this load, which must still return
        // normally. `where` is pasted into the JSON unescaped, so it can't hold quotes or
        // backslashes.
        engine.LoadScene(engine.AddSceneJson(
            R"({"objects": [{"name": "T", "components": [{"type": "EngineTestThrower",
                "fields": {"failIn": ")" +
                where + R"(", "throwOther": )" + (other ? "true" : "false") + R"(}}]}]})",
            "throws"));
        // The zero-length run in here plays the frame at time 0, so a Thrower set to fail in
        // Start, Update or OnGui does so now, before the trigger. It also clears the trace, so the
        // second pass can't be satisfied by lines of the first.
        Probe& after = enginetest::AddProbe(engine, "After", "after");
        after.Invoke("A", 0.5);
        GetParam().trigger(engine, *engine.FindObject("T")->GetComponent<Thrower>());
        engine.RunFor(1);
        std::string expected = other ? "unknown exception" : "Thrower failed in " + where;
        // The whole list is compared, so a second report of the same exception would fail the test
        // as surely as a missing one.
        EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
                  std::vector<std::string>{expected})
            << where;
        // The engine carried on.
        EXPECT_THAT(Trace(), testing::Contains("after:A@0.500"));
    }
}

// Rows with an empty trigger fail while the scene loads or in its first frame. The others need an
// event, a scheduled call or a routine to reach the throw.
const ThrowCase kThrowCases[] = {
    {"Awake", [](host::Engine&, Thrower&) {}},
    {"Start", [](host::Engine&, Thrower&) {}},
    {"Update", [](host::Engine&, Thrower& t) { t.failIn = "Update"; }},
    {"OnGui", [](host::Engine&, Thrower&) {}},
    {"OnApplicationPause", [](host::Engine& e, Thrower&) { e.SendApplicationPause(true); }},
    {"OnDestroy", [](host::Engine& e, Thrower& t) { e.DestroyObject(t.Object()); }},
    {"Op", [](host::Engine&, Thrower& t) { t.Invoke("Op", 0.25); }},
    {"Routine", [](host::Engine&, Thrower& t) { t.StartRoutine(ThrowsAfterAWait(t)); }},
};

INSTANTIATE_TEST_SUITE_P(Hooks, ExceptionTest, testing::ValuesIn(kThrowCases),
                         [](const auto& c) { return std::string(c.param.where); });

TEST(ExceptionReporting, CallAndGuardedReportTheMessageAndReturn) {
    enginetest::BeginTest();
    host::Engine engine;
    Probe& probe = enginetest::AddProbe(engine, "P", "p");
    engine.Call(probe, "Throw");
    engine.Call(probe, "Missing");
    engine.Guarded([] { throw std::out_of_range("index 9 is past the end"); });
    // A thrown string literal isn't a std::exception either, so its text is lost and the line
    // reads "unknown exception".
    engine.Guarded([] { throw "a string"; });
    // Made after four failures to show that calls still get through; its line is the only one in
    // the trace.
    engine.Call(probe, "A");
    EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
              (std::vector<std::string>{"Probe failed on purpose",
                                        "Call: EngineTestProbe has no operation 'Missing'",
                                        "index 9 is past the end", "unknown exception"}));
    EXPECT_EQ(Trace(), std::vector<std::string>{"p:A@0.000"});
}

}  // namespace
}  // namespace xpromo
