// Host services: files, random numbers, log sinks, the GUI and the real clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "probe.h"
#include "scratch_dir.h"
#include "xpromo/host/services/services.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using enginetest::Probe;
using enginetest::Slurp;
using enginetest::TempDir;
using enginetest::Trace;

// ---- files

TEST(Files, AtomicWriteReplacesTheWholeFile) {
    TempDir dir;
    fs::path file = dir.Path() / "adsinfo_3.csv";
    host::WriteFileAtomic(file, std::string_view("old content that is longer"));
    // The second text is much shorter than the first, so a write that reused the old file in place
    // without cutting it would leave "content that is longer" showing after "new".
    host::WriteFileAtomic(file, std::string_view("new"));
    EXPECT_EQ(Slurp(file), "new");
    // One entry in the folder means the file itself and no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(Files, AFailedWriteThrowsNamesThePathAndLeavesNoTrace) {
    TempDir dir;
    struct Case {
        fs::path target;
        std::string cause;
    };
    // The folder that stands in for a target file is not empty, so the check on "inside" below can
    // tell whether a failed write disturbed what it held.
    fs::create_directories(dir.Path() / "busy" / "inside");
    const Case cases[] = {
        {dir.Path() / "missing" / "x.csv", "No such file or directory"},
        {dir.Path() / "busy", "Is a directory"},
    };
    host::WriteFileAtomic(dir.Path() / "keep.txt", std::string_view("keep me"));
    for (const auto& c : cases) {
        try {
            host::WriteFileAtomic(c.target, std::string_view("data"));
            // Reached only when the write returns normally. Without it, a write that failed
            // silently would pass, since the message is compared only in the handler.
            ADD_FAILURE() << c.target;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Could not write file '" + c.target.string() + "': " + c.cause);
        }
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));  // no parent made
    EXPECT_TRUE(fs::is_directory(dir.Path() / "busy" / "inside"));
    EXPECT_EQ(Slurp(dir.Path() / "keep.txt"), "keep me");
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no set order, so the names are sorted before being
    // compared as a list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"busy", "keep.txt"}));  // no temporaries left
}

TEST(Files, CopyAtomicStreamsAnyFileOverTheTargetAndNamesItsTemporaries) {
    TempDir dir;
    // 196608 bytes in whole blocks of 64 KiB plus 17 more, so a copy that drops the last short
    // read comes out with the wrong size.
    std::string big(3 * 64 * 1024 + 17, '\0');  // several blocks and a part
    // Seven is odd, so i * 7 passes through all 256 byte values before repeating. Zeros and line
    // ends are among them, which a copy treating the data as text would spoil.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    host::WriteFileAtomic(dir.Path() / "from.png", std::string_view(big));
    host::WriteFileAtomic(dir.Path() / "to.png", std::string_view("old"));
    host::CopyFileAtomic(dir.Path() / "from.png", dir.Path() / "to.png");
    EXPECT_EQ(Slurp(dir.Path() / "to.png"), big);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    // A folder cannot be the source of a copy, and the refusal must not leave an empty target
    // behind.
    EXPECT_THROW(host::CopyFileAtomic(dir.Path(), dir.Path() / "x"), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));

    // The accepted shape is a leading dot, the target's name, ".tmp-" and three numbers joined by
    // dashes. Each name in the loop breaks one part of it: no dot, two numbers, a trailing letter,
    // a word for the numbers, no target name, or just a similar ending.
    EXPECT_TRUE(host::IsAtomicWriteTemporary(".3.png.tmp-4021-2975120734-0"));
    for (const char* name : {"3.png.tmp-1-2-3", ".3.png.tmp-1-2", ".3.png.tmp-1-2-3x",
                             ".notes.tmp-old", ".tmp-1-2-3", "keep.tmp"})
        EXPECT_FALSE(host::IsAtomicWriteTemporary(name)) << name;
}

TEST(Files, DiskFilesReadBelowTheDataFolderAndDropTheByteOrderMark) {
    TempDir dir;
    host::DiskFiles files(dir.Path());
    files.CreateDirectories("WebViewData");
    EXPECT_TRUE(files.DirectoryExists(dir.Path() / "WebViewData"));
    // Written through a relative path and read back through the absolute one, so both must lead to
    // the same file below the data folder.
    files.WriteAllText("WebViewData/a.csv", "\xEF\xBB\xBFkey,url\n");
    EXPECT_EQ(files.ReadAllText(dir.Path() / "WebViewData/a.csv"), "key,url\n");
    // Three bytes of mark and eight of "key,url\n" make 11; only the text read strips the mark.
    EXPECT_EQ(files.ReadAllBytes("WebViewData/a.csv").size(), 11u);  // bytes keep it
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0};
    files.WriteAllBytes("WebViewData/0.png", png);
    EXPECT_EQ(files.ReadAllBytes("WebViewData/0.png"),
              std::vector<std::uint8_t>(std::begin(png), std::end(png)));

    fs::path missing = dir.Path() / "WebViewData" / "x.csv";
    try {
        files.ReadAllText(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not read file '" + missing.string() + "': No such file or directory");
    }
    EXPECT_THROW(files.ReadAllText("WebViewData"), std::runtime_error);
}

TEST(DataFolder, AFreshTemporaryFolderGoesWithTheEngine) {
    fs::path folder;
    {
        host::Engine engine;
        // The path is copied out because it is checked after the inner scope has destroyed the
        // engine.
        folder = engine.DataFolder();
        EXPECT_TRUE(fs::is_directory(folder));
        // With a file inside, the folder can only go if its contents are removed too.
        engine.Files().WriteAllText(folder / "x.txt", "x");
    }
    EXPECT_FALSE(fs::exists(folder));
}

// ---- small services

TEST(Random, IsRepeatableForASeedAndKeepsToItsRange) {
    host::SeededRandom a(42), b(42);
    for (int i = 0; i < 200; ++i) {
        int v = a.Range(0, 9);
        EXPECT_EQ(v, b.Range(0, 9));
        EXPECT_GE(v, 0);
        // The upper bound of an integer range is excluded, so 0 to 9 yields 0 to 8; the float
        // range below may touch its upper end.
        EXPECT_LT(v, 9);
        float f = a.Range(1.0f, 2.0f);
        // The result is not needed, but the draw is: b must consume as many numbers as a, or the
        // integers of the next round would no longer match.
        b.Range(1.0f, 2.0f);
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 2.0f);
    }
    EXPECT_EQ(a.Range(5, 5), 5);
    // An empty or reversed integer range gives back its lower bound instead of failing.
    EXPECT_EQ(a.Range(5, 2), 5);
    EXPECT_EQ(a.Range(3.0f, 3.0f), 3.0f);
}

// A copy looks ahead: it draws what the original draws next, and drawing from it moves only it.
TEST(Random, CopyDrawsWhatTheOriginalDrawsNext) {
    host::SeededRandom random(7);
    // One draw moves the generator off its starting state, so a copy that merely reused the seed
    // would give different numbers.
    random.Range(0, 100);
    const std::unique_ptr<platform::RandomSource> copy = random.Copy();
    ASSERT_NE(copy, nullptr);
    std::vector<int> ahead;
    for (int i = 0; i < 50; ++i)
        ahead.push_back(copy->Range(1, 30 - i % 20));
    const float aheadFloat = copy->Range(0.0f, 1.0f);
    // All the copy's draws came first. Had the two shared state, the original would now continue
    // 51 draws further on and disagree. The upper bound falls from 30 to 11 and starts over, so
    // the ranges vary as well.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(random.Range(1, 30 - i % 20), ahead[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(random.Range(0.0f, 1.0f), aheadFloat);
}

TEST(Services, DefaultsAndRunTimeSwitches) {
    host::Engine engine;
    EXPECT_EQ(engine.Network().Reachability(),
              platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    engine.SetReachability(platform::NetworkReachability::NotReachable);
    EXPECT_EQ(engine.Network().Reachability(), platform::NetworkReachability::NotReachable);
    EXPECT_EQ(engine.Screen().Width(), 1080);
    engine.SetScreenSize(800, 800);
    EXPECT_EQ(engine.Screen().Height(), 800);
    engine.Screen().SetSleepTimeout(platform::kSleepNever);
    EXPECT_EQ(engine.Screen().SleepTimeout(), platform::kSleepNever);
    engine.Urls().OpenURL("https://example.invalid/store?id=1");
    EXPECT_EQ(engine.OpenedUrls(), std::vector<std::string>{"https://example.invalid/store?id=1"});
    auto texture = engine.Textures().Create(2, 2);
    EXPECT_EQ(texture->Width(), 2);
}

TEST(Services, SystemUrlOpenerRefusesWhatLooksLikeAnOption) {
    host::SystemUrlOpener opener;
    EXPECT_THROW(opener.OpenURL("--help"), std::invalid_argument);
}

TEST(Log, RecordsAreStampedWithEngineTimeAndPrinted) {
    host::Engine engine;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    host::PrintLog print(out);
    engine.AddLogSink(print);
    engine.RunFor(1.5);
    engine.Log().Info("webView_Version = 3");
    // The level comes from the method called and not from the text, so this line must print as a
    // warning despite its wording.
    engine.Log().Warning("Error: disk full");
    // From here the sink gets nothing more, while the engine's own capture goes on, hence two
    // printed lines but three records.
    engine.RemoveLogSink(print);
    engine.Log().Error("not printed");
    // A stream that was just written needs repositioning before it may be read; rewinding does
    // this and flushes the output too.
    std::rewind(out);
    char buffer[256] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, n),
              "1.500 info webView_Version = 3\n1.500 warning Error: disk full\n");
    auto records = engine.Captured().Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].time, 1.5);
    EXPECT_EQ(engine.Captured().Count("not printed"), 1);
}

// Presses its button whenever the GUI says so.
class Clicker : public platform::Component {
public:
    int presses = 0;
    void OnGui() override {
        if (Gui().Button({10, 20, 200, 80}, "Coupon"))
            ++presses;
        Gui().Button({10, 120, 200, 80}, "Other");
    }
    static void Describe(platform::TypeInfo<Clicker>& t) { t.Name("EngineTestClicker"); }
};

TEST(Gui, HeadlessButtonsReportOnlyScriptedPresses) {
    host::Engine engine;
    auto& clicker = engine.CreateObject("Console").AddComponent<Clicker>();
    engine.RunFor(0.1);
    EXPECT_EQ(clicker.presses, 0);
    // Casting to a reference throws std::bad_cast if the engine has another GUI, so the test fails
    // here rather than using a null pointer.
    auto& gui = dynamic_cast<host::HeadlessGui&>(engine.Gui());
    // Several frames fit in 0.1 s, yet only two buttons are listed, because each pass replaces the
    // record of the one before.
    ASSERT_EQ(gui.Drawn().size(), 2u);
    EXPECT_EQ(gui.Drawn()[0].label, "Coupon");
    gui.Press("Coupon");
    engine.RunFor(0.1);
    // A scripted press is used up by the first pass that draws the button; otherwise the later
    // frames would count it again.
    EXPECT_EQ(clicker.presses, 1);
}

TEST(Gui, LabelsCompareAsTextAtEveryLength) {
    // Equal and unequal at each byte of every length the quick comparison splits at.
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string a(n, 'x');
        EXPECT_TRUE(host::detail::SameText(a, std::string(n, 'x'))) << n;
        EXPECT_FALSE(host::detail::SameText(a, std::string(n + 1, 'x'))) << n;
        // Changes one byte at a time, 820 cases over all lengths, so a comparison that skips a
        // byte at a block edge is caught.
        for (std::size_t at = 0; at < n; ++at) {
            std::string b = a;
            b[at] = 'y';
            EXPECT_FALSE(host::detail::SameText(a, b)) << n << " at " << at;
        }
    }
}

TEST(Gui, APassRecordsItsOwnLabelsWhenTheyChangeInPlace) {
    host::HeadlessGui gui;
    // One buffer, rewritten between passes as a counter's label would be: same address, same
    // length, other text.
    std::string label = "Count 1";
    // The label is captured by reference, so each pass sees the buffer's current text. Extra
    // buttons go at y = 20, 40, 60 and so on.
    auto pass = [&](int extra) {
        gui.BeginPass();
        gui.Button({0, 0, 10, 10}, label);
        for (int i = 0; i < extra; ++i)
            gui.Button({0, 20.0f * static_cast<float>(i + 1), 10, 10}, "Extra button label");
        gui.EndPass();
    };
    pass(2);
    label[6] = '2';
    // Shrinks from three buttons to one: the two old entries must vanish from the record, and the
    // first must show the new text.
    pass(0);
    ASSERT_EQ(gui.Drawn().size(), 1u);
    EXPECT_EQ(gui.Drawn()[0].label, "Count 2");
    pass(3);
    ASSERT_EQ(gui.Drawn().size(), 4u);
    EXPECT_EQ(gui.Drawn()[3].label, "Extra button label");
    EXPECT_EQ(gui.Drawn()[3].rect, (platform::Rect{0, 60, 10, 10}));
    // A press still reaches a button whose slot held its label already.
    gui.Press("Extra button label");
    gui.BeginPass();
    EXPECT_FALSE(gui.Button({0, 0, 10, 10}, label));
    // Of several buttons with the same label, the first one drawn takes the press and the next
    // gets none.
    EXPECT_TRUE(gui.Button({0, 20, 10, 10}, "Extra button label"));
    EXPECT_FALSE(gui.Button({0, 40, 10, 10}, "Extra button label"));
    gui.EndPass();
}

// ---- the real clock

TEST(RealClock, RunsADelayedCallAndARoutineOnTime) {
    // Must come before the probe is added, as it registers the probe's class.
    enginetest::BeginTest();
    host::EngineOptions options;
    options.clock = host::ClockKind::Real;
    host::Engine engine(options);
    Probe& probe = enginetest::AddProbe(engine, "P", "p");
    bool resumed = false;
    struct Local {
        // The routine keeps this reference while suspended, so the flag has to outlive the wait.
        static platform::Routine Wait(bool& flag) {
            co_await platform::WaitForSeconds{0.02};
            flag = true;
        }
    };
    auto start = std::chrono::steady_clock::now();
    double t0 = engine.Now();
    probe.Invoke("A", 0.02);
    probe.StartRoutine(Local::Wait(resumed));
    // Both the call and the routine must finish. The trace holds one entry then, as only the call
    // writes to it; 5 s is the limit if either never does.
    bool done = engine.RunUntil([&] { return resumed && Trace().size() == 1; }, 5.0);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(done);
    EXPECT_GE(engine.Now() - t0, 0.02);
    // One millisecond below the delay leaves room for rounding, and the wide upper limit tolerates
    // a busy machine.
    EXPECT_GE(elapsed, 0.019);
    EXPECT_LT(elapsed, 2.0);
}

}  // namespace
}  // namespace xpromo
