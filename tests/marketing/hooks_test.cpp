// The marketing hooks: the launch sequence, the session across pause and resume, the
// attribution events, the stored user id and the calls made before the plugin is initialised.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/marketing/marketing_world.h"
#include "xpromo/marketing/adbrix_events.h"

namespace xpromo {
namespace {

using support::MarketingWorld;

// One object a component type; fields as written in a scene file.
std::string Scene(const std::vector<std::string>& components) {
    std::string objects;
    int n = 0;
    for (const auto& c : components) {
        // The text built so far tells whether a comma is needed: none before the first object, one
        // before each later one. Two components give objects O0 and O1. The component texts go in
        // as they are, so they have to be valid JSON already.
        objects += objects.empty() ? "" : ",";
        objects += "{\"name\": \"O" + std::to_string(n++) + "\", \"components\": [" + c + "]}";
    }
    return "{\"name\": \"hooks\", \"objects\": [" + objects + "]}";
}

const std::string kReset = R"({"type": "IgaworksReset"})";
const std::string kLiveOps = R"({"type": "IgaworksLiveOps"})";
const std::string kNewUser = R"({"type": "AdbrixNewUser", "fields": {"Flag": "tutorial"}})";
const std::string kRetentionEmpty = R"({"type": "AdbrixRetention", "fields": {"Flag": ""}})";

// Journal entries are a call name with its arguments in brackets, and they are compared as whole
// strings. The user id here is the one sent when the settings hold none.
const char* const kInit = "init_plugin[]";
const char* const kUserId = R"(set_user_id["Xadzoiuiz_Qxbt="])";
const char* const kLiveOpsInit = "live_ops_init[]";

void PauseAndResume(MarketingWorld& w) {
    w.Engine().SendApplicationPause(true);
    w.Engine().SendApplicationPause(false);
}

// Filled with designated initialisers, which must follow the order of the fields. Left-out members
// take their defaults: an empty function skips its step, while an empty journal or errors list
// demands that nothing was written.
struct HookCase {
    const char* name;
    std::vector<std::string> components;
    std::function<void(MarketingWorld&)> before = {};  // before the scene loads; may be empty
    std::function<void(MarketingWorld&)> act = {};     // after the scene has loaded
    std::vector<std::string> journal = {};
    std::vector<std::string> errors = {};
};

// Found by GoogleTest through the argument's namespace, so a failing case prints its name instead
// of raw bytes.
void PrintTo(const HookCase& c, std::ostream* os) {
    *os << c.name;
}

// With IgaworksReset in the scene, a launch gives init_plugin, set_user_id and live_ops_init in
// that order. Pause and resume work per IgaworksLiveOps component: two of them give two
// end_session entries first, then start_session and live_ops_resume as a pair for each, though
// live_ops_init still comes once. Without that component a pause leaves the journal as it was.
const HookCase kHookCases[] = {
    {.name = "Launch", .components = {kReset, kLiveOps}, .journal = {kInit, kUserId, kLiveOpsInit}},
    {.name = "PauseThenResume",
     .components = {kReset, kLiveOps},
     .act = PauseAndResume,
     .journal = {kInit, kUserId, kLiveOpsInit, "end_session[]", "start_session[]",
                 "live_ops_resume[]"}},
    {.name = "TwoLiveOpsEndAndStartTwice",
     .components = {kReset, kLiveOps, kLiveOps},
     .act = PauseAndResume,
     .journal = {kInit, kUserId, kLiveOpsInit, "end_session[]", "end_session[]", "start_session[]",
                 "live_ops_resume[]", "start_session[]", "live_ops_resume[]"}},
    {.name = "NoLiveOpsStillStartsLiveOpsButLeavesTheSession",
     .components = {kReset, kNewUser},
     .act = PauseAndResume,
     .journal = {kInit, kUserId, kLiveOpsInit}},
    {.name = "RepeatedSendReportsEveryTime",
     .components = {kReset, kNewUser},
     .act =
         [](MarketingWorld& w) {
             w.Engine().Call(w.World().Find<marketing::AdbrixNewUser>(), "Send");
             w.Engine().Call(w.World().Find<marketing::AdbrixNewUser>(), "Send");
         },
     .journal = {kInit, kUserId, kLiveOpsInit, R"(fte["tutorial"])", R"(fte["tutorial"])"}},
    {.name = "EmptyFlagReachesTheSdk",
     .components = {kReset, kRetentionEmpty},
     .act =
         [](MarketingWorld& w) {
             w.Engine().Call(w.World().Find<marketing::AdbrixRetention>(), "Send");
         },
     .journal = {kInit, kUserId, kLiveOpsInit, R"(ret[""])"}},
    {.name = "StoredUserIdReplacesTheDefault",
     .components = {kReset, kLiveOps},
     .before =
         [](MarketingWorld& w) {
             // Has to be stored before the scene loads, because the launch sequence sends the user
             // id.
             w.Engine().Settings().SetString("marketing.user_id", "player-42");
         },
     .journal = {kInit, R"(set_user_id["player-42"])", kLiveOpsInit}},
    {.name = "CallsBeforePluginInitialisationFail",
     .components = {kLiveOps, kNewUser},
     .act =
         [](MarketingWorld& w) {
             // No IgaworksReset is in this scene, so init_plugin never runs. Each refused call
             // listed below writes one error line and leaves nothing in the journal.
             PauseAndResume(w);
             w.Engine().Call(w.World().Find<marketing::AdbrixNewUser>(), "Send");
         },
     .journal = {},
     .errors = {"marketing SDK: set_user_id refused: the plugin is not initialised "
                "(init_plugin comes first)",
                "marketing SDK: end_session refused: the plugin is not initialised "
                "(init_plugin comes first)",
                "marketing SDK: start_session refused: the plugin is not initialised "
                "(init_plugin comes first)",
                "marketing SDK: fte refused: the plugin is not initialised "
                "(init_plugin comes first)"}},
};

class Hooks : public testing::TestWithParam<HookCase> {};

TEST_P(Hooks, JournalInOrder) {
    const HookCase& c = GetParam();
    MarketingWorld w;
    if (c.before)
        c.before(w);
    w.LoadJson(Scene(c.components));
    // Lets the launch sequence finish before act runs; the second run further down gives late
    // effects time to appear. Both lists are then compared whole, so an extra, missing or
    // reordered call fails the case.
    w.World().RunFor(0.1);
    if (c.act)
        c.act(w);
    w.World().RunFor(0.1);
    EXPECT_EQ(w.Journal(), c.journal);
    EXPECT_EQ(w.World().Lines(platform::LogLevel::Error), c.errors);
    // The hooks log nothing of their own.
    EXPECT_TRUE(w.World().Lines(platform::LogLevel::Info).empty());
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Hooks, testing::ValuesIn(kHookCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Hooks, LiveOpsRunsOncePerLaunchNotPerSceneLoad) {
    MarketingWorld w;
    const int scene = w.Engine().AddSceneJson(Scene({kReset, kLiveOps}));
    w.Engine().LoadScene(scene);
    w.Engine().LoadScene(scene);
    // The second load repeats init_plugin but neither set_user_id nor live_ops_init, which gives
    // four entries instead of six. The same world is used for both loads, since a new one would
    // count as a new launch.
    EXPECT_EQ(w.Journal(), (std::vector<std::string>{kInit, kUserId, kLiveOpsInit, kInit}));
}

TEST(Hooks, SampleSceneHoldsAllFour) {
    MarketingWorld w;
    w.World().Load("samples/scenes/marketing.json");
    PauseAndResume(w);
    w.Engine().Call(w.World().Find<marketing::AdbrixNewUser>(), "Send");
    w.Engine().Call(w.World().Find<marketing::AdbrixRetention>(), "Send");
    // The two flags come from the sample scene and differ from the constants above, so changing
    // them in that scene means changing them here.
    EXPECT_EQ(w.Journal(),
              (std::vector<std::string>{kInit, kUserId, kLiveOpsInit, "end_session[]",
                                        "start_session[]", "live_ops_resume[]",
                                        R"(fte["tutorial_complete"])", R"(ret["day_1"])"}));
    EXPECT_TRUE(w.World().Lines(platform::LogLevel::Error).empty());
}

}  // namespace
}  // namespace xpromo
