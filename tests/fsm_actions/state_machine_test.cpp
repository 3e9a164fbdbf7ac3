// The state machine: named states with their actions, the start state, GoTo by name; scenes
// that declare it with their sprites.
#include "xpromo/host/scene/state_machine.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/test_world.h"
#include "xpromo/platform/ui/sprite.h"

namespace xpromo {
namespace {

using support::TestWorld;

// Each test gets a fresh world with the sample scene loaded and its machine already in Idle, so no
// test sees the sprite another one left.
class SpritesScene : public testing::Test {
protected:
    void SetUp() override {
        world.Load("samples/scenes/sprites.json");
        // Gives the machine time to start, so that the tests begin after Idle has been entered.
        world.RunFor(0.1);
    }
    host::StateMachine& Machine() { return world.Find<host::StateMachine>(); }
    // Takes the path of a script's call: finds the operation by name and hands it the state as
    // text. Guarded turns a failure into an error line in the log, which is why the unknown state
    // below is checked through world.Lines and not as an exception.
    void GoTo(const std::string& state) {
        world.Engine().Guarded(
            [&] { Machine().Class().FindOperation("GoTo")->callWithText(Machine(), state); });
    }
    // The renderer's field as a scene file, and a watch, read it.
    nlohmann::json Sprite() {
        auto& renderer = *world.Object("Gem").GetComponent<platform::SpriteRenderer>();
        auto value = renderer.Class().FindField("sprite")->get(renderer);
        // Returns a copy of the JSON, so a value kept in a test stays as it was when the field
        // changes later. The field must come as a JsonValue; std::get throws for any other kind.
        return *std::get<platform::JsonValue>(value).json;
    }
    TestWorld world;
};

TEST_F(SpritesScene, EntersItsStartStateWhenItStarts) {
    EXPECT_EQ(Machine().ActiveState(), "Idle");
    EXPECT_EQ(Sprite(), "red");
}

// The first draw may show the sprite that was on before it: only draws are compared.
TEST_F(SpritesScene, EachGoToSwapAfterTheFirstShowsAnotherOfTheThreeSprites) {
    GoTo("Swap");
    nlohmann::json previous = Sprite();
    // Swap is entered again while it is already active, so each call draws anew without a visit to
    // Idle. If repeats were allowed at equal weights, 20 draws would pass by luck only about 3
    // times in 10,000 (2/3 to the power 20).
    for (int i = 0; i < 20; ++i) {
        GoTo("Swap");
        EXPECT_NE(Sprite(), previous);
        EXPECT_TRUE(Sprite() == "red" || Sprite() == "green" || Sprite() == "blue") << Sprite();
        previous = Sprite();
    }
    EXPECT_TRUE(world.Lines(platform::LogLevel::Error).empty());
}

TEST_F(SpritesScene, PeekShowsGreenOrNothingAndLeavingPutsTheSpriteBack) {
    GoTo("Swap");
    // Taken after a Swap, so the sprite to come back may differ from the one the scene started
    // with; a reset to the start sprite would not be enough.
    const nlohmann::json before = Sprite();
    for (int i = 0; i < 20; ++i) {
        GoTo("Peek");
        EXPECT_TRUE(Sprite() == "green" || Sprite().is_null()) << Sprite();
        GoTo("Idle");
        EXPECT_EQ(Sprite(), before);
    }
}

TEST_F(SpritesScene, GoToAnUnknownStateIsAnErrorAndStaysPut) {
    GoTo("Nope");
    EXPECT_EQ(world.Lines(platform::LogLevel::Error),
              (std::vector<std::string>{"StateMachine on 'Gem': no state named 'Nope'"}));
    EXPECT_EQ(Machine().ActiveState(), "Idle");
}

// Gem with one renderer and a machine; each case replaces one part.
struct BadSceneCase {
    const char* name;
    // JSON fragments pasted as they are into the scene text, so a string value carries its own
    // quotes. The defaults fit together: 'red' is listed in sprites and the start state 'Idle' is
    // among the states, so a case that replaces one fragment fails for that reason alone.
    const char* sprites = R"(["red", "green"])";
    const char* sprite = R"("red")";
    const char* states = R"([{"name": "Idle"}, {"name": "Swap", "actions": [
        {"type": "SwapSpriteRandom", "inputs": {"gameObject": "owner"}}]}])";
    const char* error;
};

// A failing case names itself in the first line of its message.
void PrintTo(const BadSceneCase& c, std::ostream* os) {
    *os << c.name;
}

class BadScene : public testing::TestWithParam<BadSceneCase> {};

TEST_P(BadScene, FailsToLoadNamingWhereAndKeepsTheScene) {
    const BadSceneCase& c = GetParam();
    TestWorld world;
    // A good scene goes first and gets index 0, so the last check can tell that a failed load
    // leaves it active.
    world.Load("samples/scenes/sprites.json");
    // Adding the scene stays outside the try: the bad content must be refused by LoadScene, not
    // here. The second argument is the name the messages quote as scene 'bad'.
    const int bad = world.Engine().AddSceneJson(
        fmt::format(R"({{"sprites": {}, "objects": [{{"name": "Gem", "components": [
          {{"type": "SpriteRenderer", "fields": {{"sprite": {}}}}},
          {{"type": "StateMachine", "fields": {{"startState": "Idle", "states": {}}}}}]}}]}})",
                    c.sprites, c.sprite, c.states),
        "bad");
    try {
        world.Engine().LoadScene(bad);
        ADD_FAILURE() << "the scene loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(world.Engine().Scenes().ActiveSceneIndex(), 0);
}

// Designated initializers must follow the order of the fields. Actions are counted from 1 in the
// messages, so the first in a state is 'action 1'. In the last case 'blue' is refused because the
// default list has just red and green.
const BadSceneCase kBadScenes[] = {
    {.name = "SpritesNotNames",
     .sprites = "[1]",
     .error = R"(scene 'bad': "sprites" must be an array of non-empty names)"},
    {.name = "SpriteListedTwice",
     .sprites = R"(["red", "red"])",
     .error = R"(scene 'bad': "sprites" names 'red' twice)"},
    {.name = "UnlistedSprite",
     .sprite = R"("pink")",
     .error = "scene 'bad': object 'Gem', component 'SpriteRenderer', field 'sprite': no sprite "
              "named 'pink' in the scene's \"sprites\""},
    {.name = "SpriteNotAName",
     .sprite = "3",
     .error = "scene 'bad': object 'Gem', component 'SpriteRenderer', field 'sprite': field "
              "'sprite' expects a sprite name or null"},
    {.name = "StateListedTwice",
     .states = R"([{"name": "Idle"}, {"name": "Idle"}])",
     .error = "scene 'bad': object 'Gem', component 'StateMachine', field 'states': state "
              "'Idle': a second state of that name"},
    {.name = "UnknownActionType",
     .states = R"([{"name": "Idle", "actions": [{"type": "Spin"}]}])",
     .error = "scene 'bad': object 'Gem', component 'StateMachine', field 'states': state "
              "'Idle', action 1: unknown action type 'Spin'"},
    {.name = "UnknownInput",
     .states = R"([{"name": "Idle", "actions": [
         {"type": "SwapSpriteRandom", "inputs": {"speed": 1}}]}])",
     .error = "scene 'bad': object 'Gem', component 'StateMachine', field 'states': state "
              "'Idle', action 1 (SwapSpriteRandom): unknown input 'speed'"},
    {.name = "InputOfTheWrongType",
     .states = R"([{"name": "Idle", "actions": [
         {"type": "SwapSpriteRandom", "inputs": {"weights": "heavy"}}]}])",
     .error = "scene 'bad': object 'Gem', component 'StateMachine', field 'states': state "
              "'Idle', action 1 (SwapSpriteRandom): input 'weights' expects an array of numbers"},
    {.name = "TargetNotInTheScene",
     .states = R"([{"name": "Idle", "actions": [
         {"type": "SwapSpriteRandom", "inputs": {"gameObject": "Nowhere"}}]}])",
     .error = "scene 'bad': object 'Gem', component 'StateMachine', field 'states': state "
              "'Idle', action 1 (SwapSpriteRandom): no object at path 'Nowhere'"},
    {.name = "InputSpriteUnlisted",
     .states = R"([{"name": "Idle", "actions": [
         {"type": "SwapSpriteRandom", "inputs": {"sprites": ["red", "blue"]}}]}])",
     .error = "scene 'bad': object 'Gem', component 'StateMachine', field 'states': state "
              "'Idle', action 1 (SwapSpriteRandom): no sprite named 'blue' in the scene's "
              "\"sprites\""},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadScene, testing::ValuesIn(kBadScenes),
                         [](const auto& i) { return std::string(i.param.name); });

// Unlike the cases above, this scene loads without an exception, and the wrong name comes out as a
// log line once the machine runs.
TEST(StateMachine, AStartStateThatIsNoStateIsAnErrorLineAtStart) {
    TestWorld world;
    world.Engine().LoadScene(world.Engine().AddSceneJson(R"({"objects": [{"name": "Gem",
      "components": [{"type": "StateMachine", "fields": {"startState": "Missing",
        "states": [{"name": "Idle"}]}}]}]})"));
    world.RunFor(0.1);
    EXPECT_EQ(world.Lines(platform::LogLevel::Error),
              (std::vector<std::string>{"StateMachine on 'Gem': no state named 'Missing'"}));
    // No state was entered, and that reads as an empty name.
    EXPECT_EQ(world.Find<host::StateMachine>().ActiveState(), "");
}

}  // namespace
}  // namespace xpromo
