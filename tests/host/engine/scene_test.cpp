// Scenes: building from JSON, lifecycle order, lookups, bad files, scene changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>

#include "probe.h"
#include "xpromo/host/sim/sim_marketing.h"
#include "xpromo/host/storage/files.h"
#include "xpromo/platform/ui/ui.h"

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

// The engine starts with no scene, and each test loads or builds its own. BeginTest registers the
// probe class under the type name the JSON uses; a load would be refused without it.
class SceneTest : public testing::Test {
protected:
    void SetUp() override { enginetest::BeginTest(); }
    // Dereferences both lookups unchecked, so the path must name an existing object that carries a
    // Probe.
    Probe& Find(std::string_view path) { return *engine.FindObject(path)->GetComponent<Probe>(); }
    host::Engine engine;
};

TEST_F(SceneTest, BuildsDefaultsThenSceneValuesThenWakesAllThenStartsBeforeTheFirstFrame) {
    engine.LoadScene(engine.AddSceneJson(kScene, "main"));
    // Loading wakes but doesn't start. Hidden is absent because it is inactive, and "buddy=Inner"
    // shows that the forward reference was resolved before the first Awake.
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"left:Awake buddy=Inner@0.000", "inner:Awake@0.000"}));
    Probe& left = Find("Left");
    Probe& inner = Find("Right/Inner");
    EXPECT_EQ(left.count, 3);
    EXPECT_EQ(left.ratio, 0.5);  // not in the scene: the C++ default stays
    EXPECT_EQ(left.words, std::vector<std::string>{"default"});
    // The scene gives the integer 2, which a floating-point field accepts.
    EXPECT_EQ(inner.ratio, 2.0);
    // A list in the scene replaces the default list; "default" isn't kept in front.
    EXPECT_EQ(inner.words, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(inner.crowd, (std::vector<platform::GameObject*>{engine.FindObject("Left"),
                                                               engine.FindObject("Right"),
                                                               engine.FindObject("Right/Inner")}));
    EXPECT_EQ(left.Object().position, (platform::Vec3{1, 2, 3}));
    EXPECT_EQ(left.Object().rect, (platform::Rect{10, 20, 30, 40}));
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 0);

    Trace().clear();
    // Covers two frames, at 0 and at 1/60 = 0.017. Only inner has traceFrames set, so left shows
    // nothing after its Start.
    engine.RunFor(1.0 / 60);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"left:Start@0.000", "inner:Start@0.000",
                                                 "inner:Update@0.000", "inner:OnGui@0.000",
                                                 "inner:Update@0.017", "inner:OnGui@0.017"}));
}

TEST_F(SceneTest, AnObjectInactiveAtLoadWakesAndStartsWhenFirstActive) {
    engine.LoadScene(engine.AddSceneJson(kScene, "main"));
    engine.RunFor(1);
    Probe& hidden = Find("Hidden");
    // Lookup by path finds inactive objects too, and a second's worth of frames hasn't woken this
    // one.
    EXPECT_FALSE(hidden.EngineState().awoken);
    hidden.traceFrames = true;
    Trace().clear();
    // Only marks the object active. Awake waits for the next frame, at 61/60 = 1.017, as the times
    // below show.
    hidden.Object().SetActive(true);
    engine.RunFor(1.0 / 60);
    // An ASSERT, since the three lines below index the trace and must not run on a shorter one.
    ASSERT_GE(Trace().size(), 3u);
    EXPECT_EQ(Trace()[0], "hidden:Awake@1.017");
    EXPECT_EQ(Trace()[1], "hidden:Start@1.017");
    EXPECT_EQ(Trace()[2], "hidden:Update@1.017");
}

// The engine keeps the frame's component list between frames: every change to the hierarchy,
// between frames or from a hook in the middle of one, must still reach the next hook call.
TEST_F(SceneTest, FramesFollowEveryChangeToTheHierarchy) {
    engine.LoadScene(engine.AddSceneJson(R"({"name": "pair", "objects": [
      {"name": "A", "components": [{"type": "EngineTestProbe",
                                    "fields": {"tag": "a", "traceFrames": true}}]},
      {"name": "B", "components": [{"type": "EngineTestProbe",
                                    "fields": {"tag": "b", "traceFrames": true}}]}]})",
                                         "pair"));
    // Plays the frame at 0, which also gets Awake and Start out of the way before the first
    // comparison.
    engine.RunFor(0);
    int frames = 1;  // the frame at 0 ran
    // One frame each: frame n runs at n / 60 seconds.
    const auto frame = [&] {
        Trace().clear();
        // Takes an absolute time halfway between two frames, which keeps rounding from adding or
        // losing one. The first call gives 1.5 / 60 = 0.025, past frame 1 at 0.017 and short of
        // frame 2 at 0.033.
        engine.RunUntil((frames++ + 0.5) / 60);
        std::vector<std::string> updates;
        for (const std::string& line : Trace()) {
            // Drops the OnGui lines and cuts off the times. Awake and Start lines stay in, so an
            // unexpected waking would also fail a comparison.
            if (line.find(":OnGui@") == std::string::npos)
                updates.push_back(line.substr(0, line.find('@')));
        }
        return updates;
    };
    EXPECT_EQ(frame(), (std::vector<std::string>{"a:Update", "b:Update"}));

    engine.FindObject("B")->SetActive(false);
    EXPECT_EQ(frame(), (std::vector<std::string>{"a:Update"}));
    engine.FindObject("B")->SetActive(true);
    EXPECT_EQ(frame(), (std::vector<std::string>{"a:Update", "b:Update"}));

    // Added from code between frames: woken, started and updated in the next one.
    auto& late = engine.FindObject("A")->CreateChild("Late").AddComponent<Probe>();
    // Setting the tag after AddComponent is early enough, because Awake runs only in the next
    // frame and already writes "late".
    late.tag = "late";
    late.traceFrames = true;
    // Hooks follow the hierarchy and not the order of creation: A, then its child Late, then the
    // next root B. Waking and starting come before the frame's first Update.
    EXPECT_EQ(frame(), (std::vector<std::string>{"late:Awake", "late:Start", "a:Update",
                                                 "late:Update", "b:Update"}));

    // A's Update switches B off: B misses this very frame.
    Find("A").switchOff = engine.FindObject("B");
    EXPECT_EQ(frame(), (std::vector<std::string>{"a:Update", "late:Update"}));

    engine.DestroyObject(*engine.FindObject("A/Late"));
    // Checked before the next call to frame(), which clears the trace: the object is destroyed
    // inside DestroyObject. The 15 characters are "late:OnDestroy@" without the time.
    EXPECT_EQ(Trace().back().substr(0, 15), "late:OnDestroy@");
    engine.FindObject("B")->SetActive(true);
    // B returns with a plain Update; Awake and Start aren't repeated for an object that was only
    // switched off.
    EXPECT_EQ(frame(), (std::vector<std::string>{"a:Update", "b:Update"}));
}

// Makes a root object with a tracing probe from its first Update.
class Spawner : public platform::Component {
public:
    // Also serves as the trigger: nothing happens while it is null, so the test decides in which
    // frame the object is made.
    host::Engine* engine = nullptr;
    void Update() override {
        if (!engine)
            return;
        // The exchange empties the pointer before creating the object, so later Updates make no
        // more of them.
        auto& late = std::exchange(engine, nullptr)->CreateObject("Late").AddComponent<Probe>();
        late.tag = "late";
        late.traceFrames = true;
    }
    static void Describe(platform::TypeInfo<Spawner>& t) { t.Name("EngineTestSpawner"); }
};

// The frame's list changes under the hook that is running: the rest of the pass still runs
// from the list it began with, and the new object joins the next frame.
TEST_F(SceneTest, AnObjectMadeByAHookJoinsTheNextFrame) {
    auto& spawner = engine.CreateObject("S").AddComponent<Spawner>();
    // AddProbe plays the frame at 0. The spawner's engine is still null then, so it does its work
    // in the frame at 1/60 and not sooner.
    enginetest::AddProbe(engine, "B", "b").traceFrames = true;
    spawner.engine = &engine;
    engine.RunUntil(1.5 / 60);
    // Late is missing altogether: it isn't woken in this frame, and the OnGui pass that follows
    // the Update pass leaves it out as well.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"b:Update@0.017", "b:OnGui@0.017"}));
    Trace().clear();
    engine.RunUntil(2.5 / 60);
    // Late was created last, so as a root it follows B in both passes. Its Awake and Start come
    // ahead of the Update pass.
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"late:Awake@0.033", "late:Start@0.033", "b:Update@0.033",
                                        "late:Update@0.033", "b:OnGui@0.033", "late:OnGui@0.033"}));
}

// The flags belong to the class and need no instance: Probe overrides both hooks, so both are set
// whatever an object's traceFrames says.
TEST(ClassInfo, KnowsWhichFrameHooksAClassDefines) {
    EXPECT_TRUE(platform::ClassOf<Probe>().updates);
    EXPECT_TRUE(platform::ClassOf<Probe>().drawsGui);
    EXPECT_FALSE(platform::ClassOf<platform::ImageSlot>().updates);
    EXPECT_FALSE(platform::ClassOf<platform::ImageSlot>().drawsGui);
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
    // A1 is active itself but sits below the inactive A, so it is left out. The rest come parent
    // first, then children in scene order.
    EXPECT_EQ(tags(root->GetComponentsInChildren<Probe>()),
              (std::vector<std::string>{"root", "b1", "c"}));
    // Starting the search at the inactive object, or at an active one beneath it, finds nothing
    // either: the state of the ancestors counts.
    EXPECT_TRUE(engine.FindObject("Root/A")->GetComponentsInChildren<Probe>().empty());
    EXPECT_TRUE(engine.FindObject("Root/A/A1")->GetComponentsInChildren<Probe>().empty());

    // Off stands first in the scene but is inactive, so the search passes over it to Root.
    EXPECT_EQ(platform::FindFirstActive<Probe>()->tag, "root");
    // Switching off Root hides its whole subtree. With Off inactive as well, the search has
    // nothing left to return and gives null.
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
    // Adding the text doesn't report its faults; they come out when the scene is loaded. That is
    // why this call can stand outside the try block.
    int bad = engine.AddSceneJson(GetParam().json, "bad");
    // Forgets the good scene's Awake, so that a line found afterwards can only come from the
    // refused load.
    Trace().clear();
    try {
        engine.LoadScene(bad);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Only the beginning is compared, so a row may stop where the JSON library's own wording
        // starts to go into detail.
        EXPECT_THAT(e.what(),
                    testing::StartsWith(std::string("scene 'bad': ") + GetParam().message));
    }
    // The bad scene has to be checked in full before the old one is touched; otherwise Good would
    // be gone by the time the error came up.
    EXPECT_NE(engine.FindObject("Good"), nullptr);
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 0);
    EXPECT_TRUE(Trace().empty()) << Trace().front();  // nothing destroyed, nothing woken
}

// Each message leads with the path to the fault: object, then component, then field, as far as the
// reader got. A nested object is given by its full path, as in 'O/K'. The value 4294967296 is 2 to
// the 32nd, which a plain narrowing to 32 bits would turn into 0 unnoticed.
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

    // Rewrites the file behind an index that has already been loaded. The next load sees the new
    // text, so the earlier content isn't reused.
    host::WriteFileAtomic(file, std::string_view(R"({"objects": [{"name": 5}]})"));
    try {
        engine.LoadScene(index);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "scene file '" + file.string() + "': object: needs a string \"name\"");
    }
    std::filesystem::remove(file);
    // The inner try checks the message and throws the exception on, so that EXPECT_THROW can still
    // check its type.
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
    // The scene from the first, good load has survived both refusals.
    EXPECT_NE(engine.FindObject("Right/Inner"), nullptr);
    // The engine's list holds one scene. A bad index passed directly to the engine comes back to
    // the caller as an exception.
    EXPECT_THROW(engine.LoadScene(7), std::out_of_range);
}

// Asks for the next scene from inside a call: the caller must finish first.
class SceneSwitcher : public platform::Component {
public:
    // An index into the engine's scene list, so the order in which a test adds its scenes matters.
    int target = 1;
    void Next() {
        // Only asks for the change. If the scene were replaced here, the next line would use an
        // object that no longer exists.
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
    // Called from outside the loop, this loads at once, so First can be looked up on the next
    // line.
    engine.LoadScene(first);
    auto* switcher = engine.FindObject("First")->GetComponent<SceneSwitcher>();
    switcher->Invoke("Next", 0.5);
    engine.RunFor(1);
    // The order is the point: the call finishes its last line before its own object is destroyed.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"still alive in First", "destroyed First"}));
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 1);
    EXPECT_EQ(engine.Scenes().SceneCount(), 2);

    // A bad index is an error in the caller's call, and nothing changes.
    engine.Call(*engine.FindObject("Second")->GetComponent<SceneSwitcher>(), "Next");
    // Second's target is 5 while the list holds indexes 0 and 1. The fault is logged and isn't
    // thrown into the test.
    EXPECT_EQ(engine.Captured().Lines(platform::LogLevel::Error),
              std::vector<std::string>{"LoadScene: there is no scene 5 (the list has 2)"});
    EXPECT_EQ(engine.Scenes().ActiveSceneIndex(), 1);
}

// Stays in the global registry after its test, so it only counts while armed.
bool afterLoadArmed = false;
// Counts over all engines in the process, so a test must reset it before it starts counting.
int afterLoadRuns = 0;

// No object carries this component: the hook is static, and registering the class is enough for an
// engine to call it.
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
    // Loads the same scene again, which wakes its objects a second time but must not run the hook
    // again.
    engine.LoadScene(main);
    EXPECT_EQ(afterLoadRuns, 1);
    ASSERT_GE(Trace().size(), 3u);
    // Places 0 and 1 hold the Awakes of left and inner; Hidden is inactive and adds none, so the
    // hook's line is at 2.
    EXPECT_EQ(Trace()[2], "after first load");  // after both Awakes of the first load
    {
        host::Engine second;
        second.LoadScene(second.AddSceneJson(R"({"objects": []})", "empty"));
        // A new engine has its own first load, even with a scene that has no objects, so the count
        // goes from 1 to 2.
        EXPECT_EQ(afterLoadRuns, 2);  // once per engine
    }
    // The class stays registered, so engines made by later tests would otherwise go on writing to
    // their traces.
    afterLoadArmed = false;
}

int marketingHookRuns = 0;

// A hook of a class that works with the marketing SDK, as the marketing hooks are.
class MarketingAfterLoadHook : public platform::Component {
public:
    static void Hook() { ++marketingHookRuns; }
    static void Describe(platform::TypeInfo<MarketingAfterLoadHook>& t) {
        t.Name("EngineTestMarketingAfterLoadHook")
            .Uses("marketing")
            .AfterFirstSceneLoad(&MarketingAfterLoadHook::Hook);
    }
};

// The registry is the process's: a class one engine registered stays for the next engines.
TEST_F(SceneTest, AnAfterFirstSceneLoadHookRunsOnlyInEnginesThatHaveItsSdk) {
    platform::Registry::Global().Add<MarketingAfterLoadHook>();
    marketingHookRuns = 0;
    engine.LoadScene(engine.AddSceneJson(R"({"objects": []})", "empty"));
    // This engine has no marketing SDK installed. The hook is passed over in silence, which is why
    // the error log must be empty too.
    EXPECT_EQ(marketingHookRuns, 0);
    EXPECT_TRUE(engine.Captured().Lines(platform::LogLevel::Error).empty());

    host::Engine withSdk;
    host::SimMarketingSdk marketing(withSdk.Journal(), withSdk.Log());
    // Has to come before the load, because the engine decides on its hooks during the first one.
    withSdk.Sdks().Install<platform::MarketingSdk>(&marketing);
    withSdk.LoadScene(withSdk.AddSceneJson(R"({"objects": []})", "empty"));
    EXPECT_EQ(marketingHookRuns, 1);
    // The SDK is declared after the engine and so is destroyed before it. Taking it out here keeps
    // the engine from holding a pointer to a dead object while it shuts down.
    withSdk.Sdks().Install<platform::MarketingSdk>(nullptr);
}

TEST_F(SceneTest, PauseAndFocusReachActiveWokenComponentsOnly) {
    engine.LoadScene(engine.AddSceneJson(kScene, "main"));
    Trace().clear();
    // Delivered during the call, with no loop run. The components are awake but not yet started,
    // and that is enough to receive it; Hidden was never woken and gets nothing.
    engine.SendApplicationPause(true);
    engine.SendApplicationFocus(false);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"left:Pause@0.000", "inner:Pause@0.000",
                                                 "left:Blur@0.000", "inner:Blur@0.000"}));
}

TEST_F(SceneTest, DestroyingTheEngineDestroysTheSceneAndRestoresTheCurrentEngine) {
    {
        host::Engine inner;
        // Constructing an engine makes it the current one, although the fixture's engine still
        // exists.
        EXPECT_EQ(platform::Engine::Current(), &inner);
        inner.LoadScene(inner.AddSceneJson(kScene, "main"));
        // The trace belongs to the process and outlives the inner engine, so what its destructor
        // causes can be read after the block.
        Trace().clear();
    }
    EXPECT_EQ(platform::Engine::Current(), &engine);
    // Children before their parents, woken components only.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"left:OnDestroy@0.000", "inner:OnDestroy@0.000"}));
}

}  // namespace
}  // namespace xpromo
