// The sprite sample scene under `xpromo play`: GoTo by a script's call, the sprite watched.
#include <gtest/gtest.h>

#include "tests/support/play_run.h"

namespace xpromo {
namespace {

TEST(PlaySprites, ScriptedGoToCallsSwapWithoutRepeatsAndPeekPutsTheSpriteBack) {
    auto run = support::PlayRun::FromSamples({"samples/scenes/sprites.json"});
    std::string script = "0 watch Gem/SpriteRenderer.sprite\n0 call Gem/StateMachine.GoTo Swap\n";
    for (int i = 1; i <= 30; ++i)
        script += std::to_string(i) + " call Gem/StateMachine.GoTo Swap\n";
    script += "31 call Gem/StateMachine.GoTo Peek\n32 call Gem/StateMachine.GoTo Idle\n";
    const app::PlayResult result = run.Run(script);
    ASSERT_EQ(result.exitStatus, 0) << result.failure;
    EXPECT_EQ(result.report.at("errors"), nlohmann::json::array());

    // Value at each whole second, from the changes the watch recorded.
    std::vector<nlohmann::json> at(34);
    for (const auto& f : result.report.at("fields")) {
        const int t = static_cast<int>(f.at("t").get<double>());
        for (int s = t; s < 34; ++s)
            at[s] = f.at("value");
    }
    for (int s = 1; s <= 30; ++s) {
        EXPECT_NE(at[s], at[s - 1]) << "second " << s;
        EXPECT_TRUE(at[s] == "red" || at[s] == "green" || at[s] == "blue") << at[s];
    }
    EXPECT_TRUE(at[31] == "green" || at[31].is_null()) << at[31];
    EXPECT_EQ(at[32], at[30]);
}

}  // namespace
}  // namespace xpromo
