// Scroller: a looping vertical scroll on the global game clock.
#include "xpromo/utilities/scroller.h"

#include <fmt/format.h>

#include <string>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/test_world.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/registry.h"
#include "xpromo/utilities/register.h"

namespace xpromo {
namespace {

using platform::Vec3;

// Frames every quarter second, so that the clock reads the cases' times exactly.
struct QuarterSecondFrames {
    // Each test builds its own world, so this registers with the one global registry again and
    // again, which Register allows. A step of 0.25 is exact in binary, so the tests can compare
    // clock and position with EXPECT_EQ.
    QuarterSecondFrames() {
        utilities::Register(platform::Registry::Global());
        host::EngineOptions o;
        o.frameSeconds = 0.25;
        engine = std::make_unique<host::Engine>(o);
    }
    void Load(float speed, float length, const char* extraObjects = "") {
        // Doubled braces are fmt's escape for literal ones. The three plain pairs take the speed,
        // the length and extraObjects. The last is spliced in right after the Background object,
        // so a non-empty value has to begin with a comma.
        engine->LoadScene(engine->AddSceneJson(fmt::format(
            R"({{"name": "scroll", "objects": [{{"name": "Background", "position": [1, 2, 3],
              "components": [{{"type": "Scroller", "fields": {{"scrollSpeed": {}, "tileSizeZ": {}}}}}]}}{}]}})",
            speed, length, extraObjects)));
    }
    Vec3 Position(const char* path = "Background") const {
        return engine->FindObject(path)->position;
    }
    std::unique_ptr<host::Engine> engine;
};

// The expected y is 2 plus the remainder of speed * clock by length, with the remainder taken as
// non-negative.
struct ScrollCase {
    const char* name;
    float speed;
    float length;
    double clock;
    float y;  // 2 at the start position
};

// A failing case names itself in the first line of its message.
void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << c.name;
}

class Scroll : public testing::TestWithParam<ScrollCase> {};

// Only y may move: x and z must still read 1 and 3. The three start values differ, so a mix-up of
// axes shows.
TEST_P(Scroll, TheObjectSitsAtTheClocksPhaseAboveItsStart) {
    const ScrollCase& c = GetParam();
    QuarterSecondFrames world;
    world.Load(c.speed, c.length);
    world.engine->RunUntil(c.clock);
    // The expected phase holds only for exactly this clock reading, so a run that stopped on
    // another frame ends the test here.
    ASSERT_EQ(world.engine->Time().Time(), c.clock);
    EXPECT_EQ(world.Position(), (Vec3{1, c.y, 3}));
}

// Third loop: 2 * 1.25 = 2.5 lengths, which leaves 0.5 and gives y = 2.5. Negative speed: -1 * 1 =
// -1, which wraps in a length of 4 to 3 and gives y = 5 rather than 1.
const ScrollCase kScrolls[] = {
    {.name = "SpeedZeroStays", .speed = 0, .length = 1, .clock = 1.25, .y = 2},
    {.name = "HalfwayThroughTheThirdLoop", .speed = 2, .length = 1, .clock = 1.25, .y = 2.5},
    {.name = "BackAtTheStartAfterThreeLoops", .speed = 2, .length = 1, .clock = 1.5, .y = 2},
    {.name = "NegativeSpeedSinksFromTheTop", .speed = -1, .length = 4, .clock = 1, .y = 5},
};
// The generator's result becomes part of the test's name, so every case name must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Scroll, testing::ValuesIn(kScrolls),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Scroller, PutsAMovedObjectBackOnTheScrollLineOnEveryAxis) {
    QuarterSecondFrames world;
    world.Load(2, 1);
    world.engine->RunUntil(1.0);
    // Moves the object off on all three axes. The single frame up to 1.25 must compute the
    // position from the start again, not add to what it finds: 2 * 1.25 leaves 0.5, so y returns
    // to 2.5.
    world.engine->FindObject("Background")->position = {9, 9, 9};
    world.engine->RunUntil(1.25);
    EXPECT_EQ(world.Position(), (Vec3{1, 2.5f, 3}));
}

TEST(Scroller, OneStartingLateJoinsTheGlobalPhase) {
    QuarterSecondFrames world;
    // The second object is inactive when the scene loads and starts at the origin, so its y is the
    // phase itself.
    world.Load(2, 1, R"(, {"name": "Late", "active": false, "position": [0, 0, 0],
        "components": [{"type": "Scroller", "fields": {"scrollSpeed": 2, "tileSizeZ": 1}}]})");
    world.engine->RunUntil(1.0);
    world.engine->FindObject("Late")->SetActive(true);
    world.engine->RunUntil(1.25);
    EXPECT_EQ(world.Position("Late"), (Vec3{0, 0.5f, 0}));
}

// The text in shown is how fmt prints the length inside the warning, so it has to match the
// float's shortest form, such as -2.5.
struct BadLengthCase {
    const char* name;
    float length;
    const char* shown;
};

// A failing case names itself in the first line of its message.
void PrintTo(const BadLengthCase& c, std::ostream* os) {
    *os << c.name;
}

class BadLength : public testing::TestWithParam<BadLengthCase> {};

TEST_P(BadLength, LeavesTheObjectAtItsStartWithOneWarning) {
    QuarterSecondFrames world;
    world.Load(2, GetParam().length);
    world.engine->RunUntil(2.0);
    // An object that was merely never touched would pass a check on its start position. Moving it
    // first proves that the component writes the start back.
    world.engine->FindObject("Background")->position = {9, 9, 9};
    world.engine->RunUntil(2.25);
    EXPECT_EQ(world.Position(), (Vec3{1, 2, 3}));
    // Comparing the whole list means that a second warning on a later frame fails the test, as
    // does a warning from anything else.
    EXPECT_EQ(world.engine->Captured().Lines(platform::LogLevel::Warning),
              (std::vector<std::string>{fmt::format(
                  "Scroller on 'Background': tileSizeZ {} is not a positive length; the object "
                  "stays at its start position",
                  GetParam().shown)}));
}

const BadLengthCase kBadLengths[] = {
    {.name = "Zero", .length = 0, .shown = "0"},
    {.name = "Negative", .length = -2.5f, .shown = "-2.5"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadLength, testing::ValuesIn(kBadLengths),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(UtilitiesScene, KeepsTheScreenAwakeAndScrollsBothLayers) {
    support::TestWorld world;
    // Makes sure that loading the scene is what sets the timeout, and not a default.
    EXPECT_NE(world.Engine().Screen().SleepTimeout(), platform::kSleepNever);
    world.Load("samples/scenes/utilities.json");
    EXPECT_EQ(world.Engine().Screen().SleepTimeout(), platform::kSleepNever);
    world.RunFor(1.0);
    // The clock is read back because the frames need not end exactly at 1.0. The lower bound keeps
    // the position checks from passing on a clock that hardly moved.
    const double t = world.Engine().Time().Time();
    EXPECT_GT(t, 0.9);
    EXPECT_NEAR(world.Object("Clouds").position.y, t * 0.5, 1e-4);
    // Stars starts at 4 and sinks by 1 a second in a length of 4, so after t seconds its phase is
    // 4 - t: at t = 1 it stands at 4 + 3 = 7.
    EXPECT_NEAR(world.Object("Stars").position.y, 4 + (4 - t), 1e-4);
    EXPECT_EQ(world.Object("Stars").position.z, 20);
}

}  // namespace
}  // namespace xpromo
