// SwapSpriteRandom: a weighted random sprite on each entry of the state, with no repeats.
#include "xpromo/fsm_actions/swap_sprite_random.h"

#include <fmt/format.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/test_world.h"
#include "xpromo/host/scene/state_machine.h"
#include "xpromo/platform/ui/sprite.h"

namespace xpromo {
namespace {

using platform::LogLevel;
using support::TestWorld;

// Float draws as fractions of the asked range, in order; the last one repeats. Integer draws
// give the minimum.
class FractionRandom final : public platform::RandomSource {
public:
    // Needs at least one fraction, as each float draw reads the front; Load installs this source
    // only for a non-empty list.
    explicit FractionRandom(std::vector<float> fractions)
        : fractions_(fractions.begin(), fractions.end()) {}
    int Range(int minInclusive, int) override { return minInclusive; }
    float Range(float min, float max) override {
        const float f = fractions_.front();
        if (fractions_.size() > 1)
            fractions_.pop_front();
        // A fraction of 1 returns max itself, so rounding cannot keep a test from hitting the end
        // of the range exactly. Other fractions are scaled: 0.5 of 0 to 3 gives 1.5.
        return f == 1 ? max : min + f * (max - min);
    }

private:
    std::deque<float> fractions_;
};

// Gem shows "red" and swaps on entering "Swap"; Plain has no renderer.
std::string SwapScene(std::string_view inputs) {
    // The inputs are a JSON object pasted in as it is. Idle has no actions, so going there can
    // change the sprite only through Swap's exit.
    return fmt::format(R"({{"name": "swap", "sprites": ["red", "green", "blue"], "objects": [
      {{"name": "Gem", "components": [
        {{"type": "SpriteRenderer", "fields": {{"sprite": "red"}}}},
        {{"type": "StateMachine", "fields": {{"startState": "Idle", "states": [
          {{"name": "Idle", "actions": []}},
          {{"name": "Swap", "actions": [{{"type": "SwapSpriteRandom", "inputs": {}}}]}}]}}}}]}},
      {{"name": "Plain"}}]}})",
                       inputs);
}

class Swap : public testing::Test {
protected:
    void Load(std::string_view inputs, std::vector<float> fractions = {}) {
        // The source is replaced before the scene loads, so its draws come from the given
        // fractions from the start. Without fractions the engine keeps its own source, which the
        // counting tests below use.
        if (!fractions.empty())
            world.Engine().SetRandom(std::make_unique<FractionRandom>(std::move(fractions)));
        world.Engine().LoadScene(world.Engine().AddSceneJson(SwapScene(inputs)));
        world.RunFor(0.1);
    }
    host::StateMachine& Machine() { return world.Find<host::StateMachine>(); }
    // As a script's call: through the registry, with the engine's error reporting.
    void GoTo(const std::string& state) {
        const platform::OperationInfo* op = Machine().Class().FindOperation("GoTo");
        ASSERT_TRUE(op && op->callWithText);
        world.Engine().Guarded([&] { op->callWithText(Machine(), state); });
    }
    // One visit of Swap, and what it showed.
    std::string Visit() {
        // The sprite is read before leaving, since resetOnExit may change it on the way out.
        // Ending in Idle makes the next visit a fresh entry.
        GoTo("Swap");
        std::string shown = Shown();
        GoTo("Idle");
        return shown;
    }
    std::string Shown() {
        return platform::SpriteName(
            world.Object("Gem").GetComponent<platform::SpriteRenderer>()->sprite);
    }
    std::vector<std::string> Errors() const { return world.Lines(LogLevel::Error); }
    static std::string ActionError(std::string_view text) {
        return "StateMachine on 'Gem', state 'Swap', action 'SwapSpriteRandom': " +
               std::string(text);
    }

    TestWorld world;
};

TEST_F(Swap, TheFirstVisitDrawsAgainUntilItHasAnIndex) {
    // r equal to the total gives -1, which equals the initial last index.
    Load(R"({"gameObject": "owner", "sprites": ["red", "green", "blue"]})", {1, 0.5f});
    // The second draw is 0.5 of a total of 3, which is 1.5: past red's share of 0 to 1 and inside
    // green's of 1 to 2.
    EXPECT_EQ(Visit(), "green");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Swap, WithoutRepeatAVisitNeverShowsTheEntryOfThePreviousOne) {
    // The visits use up the draws like this: 0.1 gives red; 0.1 and 0.1 are red again and refused,
    // then 0.9 gives blue; 0.9 is blue again and refused, then 0.5 gives green.
    Load(R"({"gameObject": "owner", "sprites": ["red", "green", "blue"]})",
         {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.5f});
    EXPECT_EQ(Visit(), "red");
    EXPECT_EQ(Visit(), "blue");
    EXPECT_EQ(Visit(), "green");
}

TEST_F(Swap, ADrawOfMinusOneAfterAnIndexLeavesTheSpriteAndFreesTheNextVisit) {
    // The draws give index 1, then -1, then 1. The -1 differs from the last index, so it is
    // accepted without a redraw and becomes the last index itself. That is why the third visit may
    // show green again.
    Load(R"({"gameObject": "owner", "sprites": ["red", "green", "blue"]})", {0.5f, 1, 0.5f});
    EXPECT_EQ(Visit(), "green");
    GoTo("Swap");
    EXPECT_EQ(Shown(), "green");
    EXPECT_TRUE(Machine().StateFinished());
    GoTo("Idle");
    EXPECT_EQ(Visit(), "green");
}

TEST_F(Swap, AVisitFinishesItsState) {
    Load(R"({"gameObject": "owner", "sprites": ["red", "green", "blue"]})", {0.9f});
    GoTo("Swap");
    EXPECT_EQ(Machine().ActiveState(), "Swap");
    EXPECT_TRUE(Machine().StateFinished());
}

TEST_F(Swap, ResetOnExitPutsBackWhatWasShownBeforeTheEntry) {
    // The target is an object path here, not 'owner'. The draw of 0.9 gives blue, so the red at
    // the end can come only from the exit.
    Load(R"({"gameObject": "Gem", "sprites": ["red", "green", "blue"], "resetOnExit": true})",
         {0.9f});
    GoTo("Swap");
    EXPECT_EQ(Shown(), "blue");
    GoTo("Idle");
    EXPECT_EQ(Shown(), "red");
}

TEST_F(Swap, EmptySpritesChangeNothingFinishAndStillRestoreOnExit) {
    Load(R"({"gameObject": "owner", "sprites": [], "resetOnExit": true})");
    GoTo("Swap");
    EXPECT_EQ(Shown(), "red");
    EXPECT_TRUE(Machine().StateFinished());
    // Clears the sprite by hand: the entry changed nothing, so without this the red at the end
    // would prove no restore.
    world.Object("Gem").GetComponent<platform::SpriteRenderer>()->sprite = nullptr;
    GoTo("Idle");
    EXPECT_EQ(Shown(), "red");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Swap, AnEmptyEntryLeavesTheRendererWithoutASprite) {
    // Weight 0 rules out green, so the draw lands on the null entry at index 1.
    Load(
        R"({"gameObject": "owner", "sprites": ["green", null], "weights": [0, 1], "Repeat": true})");
    GoTo("Swap");
    EXPECT_EQ(Shown(), "null");
}

TEST_F(Swap, WithoutATargetTheEntryDoesNothingAndDoesNotFinish) {
    // A null target is not an error: nothing is logged at any level, but the action stays
    // unfinished, unlike with empty sprites.
    Load(R"({"gameObject": null, "sprites": ["red", "green", "blue"]})");
    GoTo("Swap");
    EXPECT_EQ(Shown(), "red");
    EXPECT_FALSE(Machine().StateFinished());
    EXPECT_TRUE(world.Lines().empty());
}

TEST_F(Swap, ATargetWithoutARendererIsAnActionErrorAndSoIsRestoringOnExit) {
    // Entry and exit each need the renderer, so one round gives two error lines, in that order.
    // The failed entry does not keep the machine from leaving the state.
    Load(R"({"gameObject": "Plain", "resetOnExit": true})");
    GoTo("Swap");
    EXPECT_FALSE(Machine().StateFinished());
    GoTo("Idle");
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{
                  ActionError("SwapSingleSprite: Missing SpriteRenderer!"),
                  ActionError("resetOnExit: no SpriteRenderer to put the sprite back on")}));
    EXPECT_EQ(Shown(), "red");
}

TEST_F(Swap, ADrawnIndexBeyondTheSpritesIsAnIndexErrorAndTheSpriteStays) {
    // Three weights for two sprites: 0.9 of the total 3 is 2.7, which is index 2, while the
    // sprites end at index 1.
    Load(R"({"gameObject": "owner", "sprites": ["green", "blue"], "weights": [1, 1, 1],
             "Repeat": true})",
         {0.9f});
    GoTo("Swap");
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            ActionError("drawn index 2 has no entry in sprites (2 entries)")}));
    EXPECT_EQ(Shown(), "red");
    EXPECT_FALSE(Machine().StateFinished());
}

struct CapCase {
    const char* name;
    const char* weights;
    int visitsBefore;   // visits that still find an entry
    const char* shown;  // after them, and after the refused one
    const char* error;
};

// A failing case names itself in the first line of its message.
void PrintTo(const CapCase& c, std::ostream* os) {
    *os << c.name;
}

// Swap already is a testing::Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class BrokenLimit : public Swap, public testing::WithParamInterface<CapCase> {};

// Fewer than two positive weights without Repeat: no draw could end the entry.
TEST_P(BrokenLimit, EndsTheEntryWithAnActionErrorNamingTheWeights) {
    const CapCase& c = GetParam();
    Load(fmt::format(R"({{"gameObject": "owner", "sprites": ["red", "green", "blue"],
                          "weights": [{}]}})",
                     c.weights));
    // With weights 0, 1, 0 the first visit shows green, since no index has been drawn yet. From
    // then on index 1 is refused as a repeat and the others have weight 0, so the next entry must
    // fail.
    for (int i = 0; i < c.visitsBefore; ++i)
        EXPECT_EQ(Visit(), c.shown);
    EXPECT_TRUE(Errors().empty());
    GoTo("Swap");
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_FALSE(Machine().StateFinished());
    EXPECT_EQ(Errors(), (std::vector<std::string>{ActionError(c.error)}));
}

const CapCase kCaps[] = {
    {.name = "AllZero",
     .weights = "0, 0, 0",
     .visitsBefore = 0,
     .shown = "red",
     .error = "no entry can be drawn with weights (0, 0, 0); without Repeat at least two "
              "weights must be positive"},
    {.name = "OnlyOnePositive",
     .weights = "0, 1, 0",
     .visitsBefore = 1,
     .shown = "green",
     .error = "no entry other than 1, the one on show, can be drawn with weights (0, 1, 0); "
              "without Repeat at least two weights must be positive"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BrokenLimit, testing::ValuesIn(kCaps),
                         [](const auto& i) { return std::string(i.param.name); });

// A rare entry takes more draws than the redraw cap; past it the entry is drawn among the
// others by their weights, as the loop would in the end.
TEST_F(Swap, ARareEntryIsDrawnPastTheRedrawCapWithTheLoopsShares) {
    // The weights add up to 1.003, so with red on show a draw gives another sprite only about 3
    // times in 1000, which takes some 330 draws on average.
    Load(R"({"gameObject": "owner", "sprites": ["red", "green", "blue"],
             "weights": [1, 0.001, 0.002]})");
    constexpr int kVisits = 600;
    std::map<std::string, std::map<std::string, int>> after;  // shown -> next -> count
    std::string previous = Visit();
    for (int i = 1; i < kVisits; ++i) {
        const std::string shown = Visit();
        ASSERT_NE(shown, previous) << "visit " << i;
        ++after[previous][shown];
        previous = shown;
    }
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    // From red, green and blue come one to two.
    const int fromRed = after["red"]["green"] + after["red"]["blue"];
    // After green or blue the next is nearly always red, so red comes before about half of the 600
    // visits. ASSERT, because the count is the divisor below.
    ASSERT_GT(fromRed, kVisits / 3);
    // Blue's share among the two others is 0.002 / 0.003, or 2/3.
    EXPECT_NEAR(after["red"]["blue"] / double(fromRed), 2.0 / 3, 0.1);
}

TEST_F(Swap, TwoWeightsFarApartAlternateWithoutAnError) {
    Load(R"({"gameObject": "owner", "sprites": ["red", "green"], "weights": [1, 0.001]})");
    std::map<std::string, int> counts;
    for (int i = 0; i < 300; ++i)
        ++counts[Visit()];
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    // Without repeats two sprites must take turns, so 300 visits split evenly however far apart
    // the weights are.
    EXPECT_NEAR(counts["green"], 150, 1);
    EXPECT_NEAR(counts["red"], 150, 1);
}

// Enough visits for the 0.03 margins: at a share of 0.5 the standard error over 4000 is about
// 0.008.
constexpr int kVisits = 4000;

TEST_F(Swap, DefaultWeightsWithoutRepeatPickEachOtherSpriteHalfTheTime) {
    Load(R"({"gameObject": "owner", "sprites": ["red", "green", "blue"]})");
    const std::vector<std::string> order{"red", "green", "blue"};
    std::string previous = Visit();
    int forward = 0;  // red to green, green to blue, blue to red
    for (int i = 1; i < kVisits; ++i) {
        const std::string shown = Visit();
        ASSERT_NE(shown, previous) << "visit " << i;
        const auto at = [&](const std::string& s) {
            return std::find(order.begin(), order.end(), s) - order.begin();
        };
        // Counts one step onward in the cycle: green at 1 to blue at 2 counts, green to red does
        // not. With repeats ruled out above, the only other move is one step back, so equal
        // weights give one half.
        forward += (at(previous) + 1) % 3 == at(shown);
        previous = shown;
    }
    EXPECT_NEAR(forward / double(kVisits - 1), 0.5, 0.03);
}

struct ShareCase {
    const char* name;
    const char* weights;
    std::map<std::string, double> shares;
};

// A failing case names itself in the first line of its message.
void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

class Shares : public Swap, public testing::WithParamInterface<ShareCase> {};

TEST_P(Shares, WithRepeatEachSpriteShowsInProportionToItsWeight) {
    Load(fmt::format(R"({{"gameObject": "owner", "sprites": ["red", "green", "blue"],
                          "weights": {}, "Repeat": true}})",
                     GetParam().weights));
    std::map<std::string, int> counts;
    for (int i = 0; i < kVisits; ++i)
        ++counts[Visit()];
    // Shares of 0 and 1 must be met exactly, as a sprite of weight 0 must not show even once. For
    // a sprite that never came up, counts[sprite] gives 0.
    for (const auto& [sprite, share] : GetParam().shares)
        EXPECT_NEAR(counts[sprite] / double(kVisits), share, share == 0 || share == 1 ? 0 : 0.03)
            << sprite;
}

// Shares are weight over total: 1 and 3 of 4 give 0.25 and 0.75.
const ShareCase kShares[] = {
    {.name = "OnlyTheLast",
     .weights = "[0, 0, 1]",
     .shares = {{"red", 0}, {"green", 0}, {"blue", 1}}},
    {.name = "OneToThree",
     .weights = "[0, 1, 3]",
     .shares = {{"red", 0}, {"green", 0.25}, {"blue", 0.75}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Shares, testing::ValuesIn(kShares),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SwapSpriteRandomClass, TellsTheEditorItsCategoryAndHowToShowItsInputs) {
    // Reads the class description alone; no scene or machine is needed.
    const auto& info = platform::fsm::ClassOfAction<fsm_actions::SwapSpriteRandom>();
    EXPECT_EQ(info.category, "sprite");
    EXPECT_NE(info.tooltip.find("SpriteRenderer"), std::string::npos);
    const auto* target = info.FindInput("gameObject");
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->editor.required);
    EXPECT_EQ(target->editor.needsComponent, "SpriteRenderer");
    const auto* weights = info.FindInput("weights");
    ASSERT_TRUE(weights && weights->editor.slider);
    EXPECT_EQ(weights->editor.slider->min, 0);
    EXPECT_EQ(weights->editor.slider->max, 1);
    EXPECT_EQ(weights->editor.listLabel, "Sprites");
    EXPECT_EQ(weights->editor.columnLabel, "Weight");
    EXPECT_EQ(info.FindInput("sprites")->editor.columnLabel, "Sprite");
}

}  // namespace
}  // namespace xpromo
