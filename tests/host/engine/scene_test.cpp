// Scenes: building from JSON, lifecycle order, lookups, bad files, scene changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>

#include "probe.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

using enginetest::Probe;
using enginetest::Trace;

// "Left" refers forward to "Right" so its Awake shows that the whole scene was built first.
constexpr const char* kScene = R"({"name": "main", "objects": [
  {"name": "Left", "position": [1, 2, 3], "rect": [10, 20, 30, 40],
   "components": [{"type": "EngineTestProbe",
                   "fields": {"tag": "left", "buddy": "Right/Inner", "count": 3}}]},
  {"name": "Hidden", "active": false,
   "components": [{"type": "EngineTestProbe", "fields": {"tag": "hidden"}}]},
  {"name": "Right", "children": [
     {"name": "Inner", "components": [{"type": "EngineTestProbe",
        "fields": {"tag": "inner", "ratio": 2, "words": ["a", "b"], "traceFrames": true,
                   "crowd": ["Left", "Right", "Right/Inner"]}}]}]}
]})";

class SceneTest : public testing::Test {
protected:
    void SetUp() override { enginetest::BeginTest(); }
    Probe& Find(std::string_view path) { return *engine.FindObject(path)->GetComponent<Probe>(); }
    host::Engine engine;
};

TEST_F(SceneTest, BuildsDefaultsThenSceneValuesThenWakesAllThenStartsBeforeTheFirstFrame) {
    engine.LoadScene(engine.AddSceneJson(kScene, "main"));
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"left:Awake buddy=Inner@0.000", "inner:Awake@0.000"}));
    Probe& left = Find("Left");
    Probe& inner = Find("Right/Inner");
    EXPECT_EQ(left.count, 3);
    EXPECT_EQ(left.ratio, 0.5);  // not in the scene: the C++ default stays
    EXPECT_EQ(left.words, std::vector<std::string>{"default"});
    EXPECT_EQ(inner.ratio, 2.0);
    EXPECT_EQ(inner.words, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(inner.crowd, (std::vector<platform::GameObject*>{engine.FindObject("Left"),
                                                               engine.FindObject("Right"),
                                                               engine.FindObject("Right/Inner")}));
    EXPECT_EQ(left.Object().position, (platform::Vec3{1, 2, 3}));
    EXPECT_EQ(left.Object().rect, (platform::Rect{10, 20, 30, 40}));
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 0);

    Trace().clear();
    engine.RunFor(1.0 / 60);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"left:Start@0.000", "inner:Start@0.000",
                                                 "inner:Update@0.000", "inner:OnGui@0.000",
                                                 "inner:Update@0.017", "inner:OnGui@0.017"}));
}

TEST_F(SceneTest, AnObjectInactiveAtLoadWakesAndStartsWhenFirstActive) {
    engine.LoadScene(engine.AddSceneJson(kScene, "main"));
    engine.RunFor(1);
    Probe& hidden = Find("Hidden");
    EXPECT_FALSE(hidden.EngineState().awoken);
    hidden.traceFrames = true;
    Trace().clear();
    hidden.Object().SetActive(true);
    engine.RunFor(1.0 / 60);
    ASSERT_GE(Trace().size(), 3u);
    EXPECT_EQ(Trace()[0], "hidden:Awake@1.017");
    EXPECT_EQ(Trace()[1], "hidden:Start@1.017");
    EXPECT_EQ(Trace()[2], "hidden:Update@1.017");
}

TEST_F(SceneTest, LookupsFollowHierarchyOrderAndSkipInactiveObjects) {
    engine.LoadScene(engine.AddSceneJson(R"({"name": "order", "objects": [
      {"name": "Off", "active": false,
       "components": [{"type": "EngineTestProbe", "fields": {"tag": "off"}}]},
      {"name": "Root", "components": [{"type": "EngineTestProbe", "fields": {"tag": "root"}}],
       "children": [
         {"name": "A", "active": false, "children": [
           {"name": "A1", "components": [{"type": "EngineTestProbe", "fields": {"tag": "a1"}}]}]},
         {"name": "B", "children": [
           {"name": "B1", "components": [{"type": "EngineTestProbe", "fields": {"tag": "b1"}}]}]},
         {"name": "C", "components": [{"type": "EngineTestProbe", "fields": {"tag": "c"}}]}]}
    ]})",
                                         "order"));
    auto tags = [](const std::vector<Probe*>& probes) {
        std::vector<std::string> out;
        for (auto* p : probes)
            out.push_back(p->tag);
        return out;
    };
    auto* root = engine.FindObject("Root");
    EXPECT_EQ(tags(root->GetComponentsInChildren<Probe>()),
              (std::vector<std::string>{"root", "b1", "c"}));
    EXPECT_TRUE(engine.FindObject("Root/A")->GetComponentsInChildren<Probe>().empty());
    EXPECT_TRUE(engine.FindObject("Root/A/A1")->GetComponentsInChildren<Probe>().empty());

    EXPECT_EQ(platform::FindFirstActive<Probe>()->tag, "root");
    root->SetActive(false);
    EXPECT_EQ(platform::FindFirstActive<Probe>(), nullptr);
    engine.FindObject("Off")->SetActive(true);
    EXPECT_EQ(platform::FindFirstActive<Probe>()->tag, "off");
}

struct BadScene {
    const char* name;
    const char* json;
    const char* message;  // how the error goes on after the scene's name
};

// A failing case names itself in the first line of its message.
void PrintTo(const BadScene& c, std::ostream* os) {
    *os << c.name;
}

class BadSceneTest : public testing::TestWithParam<BadScene> {};

TEST_P(BadSceneTest, IsRefusedWithAClearErrorAndTheOldSceneStays) {
    enginetest::BeginTest();
    host::Engine engine;
    engine.LoadScene(engine.AddSceneJson(
        R"({"name": "good", "objects": [{"name": "Good", "components": [{"type": "EngineTestProbe"}]}]})",
        "good"));
    int bad = engine.AddSceneJson(GetParam().json, "bad");
    Trace().clear();
    try {
        engine.LoadScene(bad);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(),
                    testing::StartsWith(std::string("scene 'bad': ") + GetParam().message));
    }
    EXPECT_NE(engine.FindObject("Good"), nullptr);
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 0);
    EXPECT_TRUE(Trace().empty()) << Trace().front();  // nothing destroyed, nothing woken
}

const BadScene kBadScenes[] = {
    {"NotJson", R"({"name": "x", "objects": [)",
     "not valid JSON: [json.exception.parse_error.101] parse error at line 1"},
    {"UnknownType", R"({"objects": [{"name": "O", "components": [{"type": "Nope"}]}]})",
     "object 'O': unknown component type 'Nope'"},
    {"UnknownField",
     R"({"objects": [{"name": "O", "children": [{"name": "K", "components": [
        {"type": "EngineTestProbe", "fields": {"colour": 1}}]}]}]})",
     "object 'O/K', component 'EngineTestProbe': unknown field 'colour'"},
    {"WrongKind",
     R"({"objects": [{"name": "O", "components": [
        {"type": "EngineTestProbe", "fields": {"count": "three"}}]}]})",
     "object 'O', component 'EngineTestProbe', field 'count': expects an integer"},
    {"IntOutOfRange",
     R"({"objects": [{"name": "O", "components": [
        {"type": "EngineTestProbe", "fields": {"count": 4294967296}}]}]})",
     "object 'O', component 'EngineTestProbe', field 'count': field 'count' expects a 32-bit "
     "integer"},
    {"UnknownPath",
     R"({"objects": [{"name": "O", "components": [
        {"type": "EngineTestProbe", "fields": {"crowd": ["O", "O/Missing"]}}]}]})",
     "object 'O', component 'EngineTestProbe', field 'crowd': no object at path 'O/Missing'"},
    {"ObjectWithoutName", R"({"objects": [{"active": true}]})", "object: needs a string \"name\""},
    {"BadPosition", R"({"objects": [{"name": "O", "position": [1, 2]}]})",
     "object 'O': \"position\" must be an array of 3 numbers"},
    {"MisspeltKey", R"({"objects": [{"name": "O", "childern": []}]})",
     "object 'O': unknown key 'childern'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadSceneTest, testing::ValuesIn(kBadScenes),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(SceneTest, SceneFilesAreReadAtLoadAndErrorsNameTheFile) {
    auto file = engine.DataFolder() / "scene.json";
    host::WriteFileAtomic(file, std::string_view(kScene));
    int index = engine.AddSceneFile(file);
    engine.LoadScene(index);
    EXPECT_NE(engine.FindObject("Right/Inner"), nullptr);

    host::WriteFileAtomic(file, std::string_view(R"({"objects": [{"name": 5}]})"));
    try {
        engine.LoadScene(index);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "scene file '" + file.string() + "': object: needs a string \"name\"");
    }
    std::filesystem::remove(file);
    EXPECT_THROW(
        {
            try {
                engine.LoadScene(index);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Could not read file '" + file.string() + "': No such file or directory");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_NE(engine.FindObject("Right/Inner"), nullptr);
    EXPECT_THROW(engine.LoadScene(7), std::out_of_range);
}

// Asks for the next scene from inside a call: the caller must finish first.
class SceneSwitcher : public platform::Component {
public:
    int target = 1;
    void Next() {
        Scenes().LoadScene(target);
        Trace().push_back("still alive in " + Object().Name());
    }
    void OnDestroy() override { Trace().push_back("destroyed " + Object().Name()); }
    static void Describe(platform::TypeInfo<SceneSwitcher>& t) {
        t.Name("EngineTestSceneSwitcher")
            .Field("target", &SceneSwitcher::target)
            .Operation("Next", &SceneSwitcher::Next);
    }
};

TEST_F(SceneTest, ALoadRequestedFromACallWaitsForTheEndOfTheStep) {
    platform::Registry::Global().Add<SceneSwitcher>();
    int first = engine.AddSceneJson(R"({"objects": [{"name": "First", "components": [
        {"type": "EngineTestSceneSwitcher", "fields": {"target": 1}}]}]})",
                                    "first");
    engine.AddSceneJson(R"({"objects": [{"name": "Second", "components": [
        {"type": "EngineTestSceneSwitcher", "fields": {"target": 5}}]}]})",
                        "second");
    engine.LoadScene(first);
    auto* switcher = engine.FindObject("First")->GetComponent<SceneSwitcher>();
    switcher->Invoke("Next", 0.5);
    engine.RunFor(1);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"still alive in First", "destroyed First"}));
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 1);
    EXPECT_EQ(engine.Scenes().SceneCount(), 2);

    // A bad index is an error in the caller's call, and nothing changes.
    engine.Call(*engine.FindObject("Second")->GetComponent<SceneSwitcher>(), "Next");
    EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
              std::vector<std::string>{"LoadScene: there is no scene 5 (the list has 2)"});
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 1);
}

// Stays in the global registry after its test, so it only counts while armed.
bool afterLoadArmed = false;
int afterLoadRuns = 0;

class AfterLoadHook : public platform::Component {
public:
    static void Hook() {
        if (!afterLoadArmed)
            return;
        ++afterLoadRuns;
        Trace().push_back("after first load");
    }
    static void Describe(platform::TypeInfo<AfterLoadHook>& t) {
        t.Name("EngineTestAfterLoadHook").AfterFirstSceneLoad(&AfterLoadHook::Hook);
    }
};

TEST_F(SceneTest, AfterFirstSceneLoadHooksRunOnceAfterTheFirstSceneWoke) {
    platform::Registry::Global().Add<AfterLoadHook>();
    afterLoadArmed = true;
    afterLoadRuns = 0;
    int main = engine.AddSceneJson(kScene, "main");
    engine.LoadScene(main);
    engine.LoadScene(main);
    EXPECT_EQ(afterLoadRuns, 1);
    ASSERT_GE(Trace().size(), 3u);
    EXPECT_EQ(Trace()[2], "after first load");  // after both Awakes of the first load
    {
        host::Engine second;
        second.LoadScene(second.AddSceneJson(R"({"objects": []})", "empty"));
        EXPECT_EQ(afterLoadRuns, 2);  // once per engine
    }
    afterLoadArmed = false;
}

TEST_F(SceneTest, PauseAndFocusReachActiveWokenComponentsOnly) {
    engine.LoadScene(engine.AddSceneJson(kScene, "main"));
    Trace().clear();
    engine.SendApplicationPause(true);
    engine.SendApplicationFocus(false);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"left:Pause@0.000", "inner:Pause@0.000",
                                                 "left:Blur@0.000", "inner:Blur@0.000"}));
}

TEST_F(SceneTest, DestroyingTheEngineDestroysTheSceneAndRestoresTheCurrentEngine) {
    {
        host::Engine inner;
        EXPECT_EQ(platform::Engine::Current(), &inner);
        inner.LoadScene(inner.AddSceneJson(kScene, "main"));
        Trace().clear();
    }
    EXPECT_EQ(platform::Engine::Current(), &engine);
    // Children before their parents, woken components only.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"left:OnDestroy@0.000", "inner:OnDestroy@0.000"}));
}

}  // namespace
}  // namespace xpromo
