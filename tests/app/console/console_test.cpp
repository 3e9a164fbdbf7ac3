// `xpromo console`: headless runs through the play runner with a script, screenshots of the
// drawn buttons, and the real window under Xvfb clicked with a real pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/console/console.h"
#include "app/console/console_pane.h"
#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_world.h"
#include "xpromo/host/gui/button_label.h"
#include "xpromo/host/gui/gui_fonts.h"
#include "xpromo/host/media/texture.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using apptest::RunXpromo;
using apptest::TempDir;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command under an X server of its own. Xvfb picks a free display itself and writes its
// number once it takes clients (-displayfd): xvfb-run instead waits for a signal that a loaded
// machine can deliver before it waits, and then hangs with its server up.
constexpr const char* kWithXvfb = R"sh(screen=$1; shift
dir=$(mktemp -d) || exit 1
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi; rm -rf "$dir"' EXIT
trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
pid=$!
read -r display <"$dir/display" || display=
if [ -z "$display" ]; then cat "$dir/log" >&2; exit 1; fi
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
)sh";

std::vector<std::string> UnderXvfb(std::vector<std::string> command,
                                   const std::string& screen = "1600x1200x24") {
    std::vector<std::string> all = {"/bin/sh", "-c", kWithXvfb, "with-xvfb", screen};
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

bool XServerStarts() {
    apptest::Subprocess probe(UnderXvfb({"true"}, "640x480x24"));
    const auto status = probe.Wait(30);
    return status && *status == 0;
}

host::Image ReadPng(const fs::path& path) {
    const std::string bytes = ReadText(path);
    auto image = host::DecodeImage(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!image)
        throw std::runtime_error("not an image: " + path.string());
    return std::move(*image);
}

// The first screen's buttons as they stand at zoom 1: each rectangle is drawn, and the gaps
// between them are background.
void ExpectFirstScreenButtons(const host::Image& shot) {
    auto pixel = [&](int x, int y) {
        const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const auto background = pixel(225, 5);  // the margin right of the buttons
    for (int row = 0; row < 6; ++row) {
        const int y = row == 0 ? 10 : 120 * row;
        for (int x : {10, 120}) {
            EXPECT_NE(pixel(x + 2, y + 2), background) << x << "," << y;
            EXPECT_NE(pixel(x + 97, y + 97), background) << x << "," << y;
        }
    }
    EXPECT_EQ(pixel(115, 50), background);  // between the columns
    EXPECT_EQ(pixel(50, 115), background);  // between rows 1 and 2
    EXPECT_EQ(pixel(225, 50), background);  // right of the second column, in the margin
}

TEST(ConsoleHeadless, RunsTheConsoleScenesWithAPlayScript) {
    TempDir dir;
    WriteText(dir / "script.txt",
              "0.1 press enableService\n"
              "0.2 press CheckCoupon\n"
              "0.3 press CheckCoupon\n"
              "0.4 scene 2\n"
              "0.5 marketing coupon_succeeded ok 7 gem 5000000000\n");
    const auto run = RunXpromo({"console", "--headless", "--platform", "android", "--json",
                                "--script", (dir / "script.txt").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    std::vector<std::string> lines;
    for (const auto& r : report["log"])
        lines.push_back(r["text"]);
    EXPECT_TRUE(support::HasLinesInOrder(
        lines, {"enableService : True",
                "#################     mOnSendCouponSucceed : ok - 7 - gem - 5000000000     "
                "###################\n"}));
    std::vector<std::string> calls;
    for (const auto& r : report["sdk"])
        calls.push_back(r["call"].get<std::string>() + " " + r["args"].dump());
    EXPECT_TRUE(
        support::HasLinesInOrder(calls, {"push_service [true]", "check_coupon [\"VELTO2024CPN\"]",
                                         "setSystemUiVisibility [5894]"}));
    EXPECT_EQ(report["android"]["system_ui_visibility"], 5894);
    EXPECT_EQ(report["gui"].size(), 26u);  // the test screen's buttons
}

// At its defaults the screen's area is as large as its buttons, at zoom 1, beside the pane.
TEST(ConsoleHeadless, TheDefaultScreenshotShowsTheButtonsAtTheirRectangles) {
    TempDir dir;
    const auto run = RunXpromo({"console", "--headless", "-q", "--frames", "3", "--screenshot",
                                (dir / "shot.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const host::Image shot = ReadPng(dir / "shot.png");
    EXPECT_EQ(shot.width, 220 + 10 + 640);  // the buttons, a margin, the pane
    EXPECT_EQ(shot.height, 700 + 10);
    ExpectFirstScreenButtons(shot);
}

// The labels are broken into lines that fit their buttons and cut only when they cannot be.
TEST(ConsoleHeadless, EveryLabelFitsItsButtonWithoutBeingCut) {
    TempDir dir;
    for (const std::string scene : {"0", "1", "2"}) {
        const std::string script = scene == "0" ? "" : "0.1 scene " + scene + "\n";
        WriteText(dir / "script.txt", script);
        const auto run = RunXpromo(
            {"console", "--headless", "--json", "--script", (dir / "script.txt").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto report = nlohmann::json::parse(run.out);
        ASSERT_FALSE(report["gui"].empty());
        ImFont* font = host::GuiFonts().Fonts[0];
        for (const auto& button : report["gui"]) {
            const std::string label = button["label"];
            const float width = button["w"].get<float>() - 2 * ImGuiStyle().FramePadding.x;
            const auto lines = host::WrapLabel(label, width, 3, [&](std::string_view s) {
                return font
                    ->CalcTextSizeA(host::kGuiFontPixels, FLT_MAX, 0, s.data(), s.data() + s.size())
                    .x;
            });
            std::string joined;
            for (const auto& line : lines) {
                EXPECT_LE(font->CalcTextSizeA(host::kGuiFontPixels, FLT_MAX, 0, line.c_str()).x,
                          width)
                    << line;
                joined += line;
            }
            EXPECT_LE(lines.size(), 2u) << label;
            auto compact = [](std::string t) {
                t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
                return t;
            };
            EXPECT_EQ(compact(joined), compact(label)) << label << ": cut or changed";
        }
    }
}

// Without --frames the picture is taken when the script's run ends: after every line of it.
TEST(ConsoleHeadless, AScreenshotWithoutFramesIsTakenWhenTheScriptEnds) {
    TempDir dir;
    WriteText(dir / "script.txt", "0.1 press enableService\n2.0 scene 2\n");
    const auto run =
        RunXpromo({"console", "--headless", "-q", "--script", (dir / "script.txt").string(),
                   "--screenshot", (dir / "shot.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const host::Image shot = ReadPng(dir / "shot.png");
    // The test screen's six columns of buttons, loaded at 2 s: the last line ran.
    EXPECT_EQ(shot.width, 660 + 10 + 640);
    EXPECT_EQ(shot.height, 600);
}

TEST(ConsolePane, TheSceneMenuNamesTheScreens) {
    std::vector<std::string> titles;
    for (const auto& scene : app::DefaultConsoleScenes())
        titles.push_back(app::SceneTitle(scene));
    EXPECT_EQ(titles, (std::vector<std::string>{"StartScene", "SecondScene", "TestScene"}));
    EXPECT_EQ(app::SceneTitle("/nonexistent/level_two.json"), "level_two");
}

TEST(ConsoleWindowScript, ABadOrUnreadableScriptExitsTwoBeforeAWindowOpens) {
    TempDir dir;
    WriteText(dir / "bad.txt", "0.1 press enableService\n0.2 expect scene\n");
    const auto bad = RunXpromo({"console", "--script", (dir / "bad.txt").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad script: script line 2: usage: TIME expect scene N"),
              std::string::npos)
        << bad.err;
    const auto missing = RunXpromo({"console", "--script", (dir / "none.txt").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the script"), std::string::npos) << missing.err;
}

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A real X server (Xvfb), the real window, a real pointer click on "enableService".
TEST(ConsoleWindow, ARealClickOnEnableServiceLogsItAndTheWindowShowsTheButtons) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    if (!XServerStarts())
        GTEST_SKIP() << "no X server can start here (Xvfb did not start)";

    TempDir dir;
    const fs::path script = dir / "click.sh";
    // The display's own libraries (dbus, the X11 and GL drivers SDL loads) keep allocations to
    // the end, which a sanitizer build's leak check would report; the command's own memory is
    // checked by the in-process headless tests.
    WriteText(
        script,
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
        "\"$1\" console --screen 800x800 --zoom 1 --frames 360 --screenshot \"$2\" 2> \"$3\" &\n"
        "pid=$!\n"
        "win=$(timeout 20 xdotool search --sync --name 'xpromo console' | head -n 1)\n"
        "[ -n \"$win\" ] || { kill $pid; exit 90; }\n"
        // Click once the first screen has started, again while the click has not been seen
        // (a pointer that entered before the window was ready is not yet the window's).
        "for i in $(seq 100); do grep -q 'START - START' \"$3\" && break; sleep 0.1; done\n"
        "for i in 1 2 3 4 5 6; do\n"
        "  xdotool mousemove --window \"$win\" 60 650 click 1\n"
        "  sleep 0.5\n"
        "  grep -q 'enableService : ' \"$3\" && break\n"
        "done\n"
        "wait $pid\n");
    apptest::Subprocess run(UnderXvfb({"sh", script.string(), apptest::XpromoBinary().string(),
                                       (dir / "shot.png").string(), (dir / "log.txt").string()}));
    const auto status = run.Wait(60);
    ASSERT_TRUE(status) << "the console did not end";
    ASSERT_EQ(*status, 0) << ReadText(dir / "log.txt");
    const std::string log = ReadText(dir / "log.txt");
    EXPECT_NE(log.find("enableService : True"), std::string::npos) << log;
    ExpectFirstScreenButtons(ReadPng(dir / "shot.png"));
}

// Esc and Ctrl+Q end the window's run with status 0; a screenshot without --frames is then
// taken of its last frame.
TEST(ConsoleWindow, EscAndCtrlQQuitAndTheScreenshotIsTakenAtTheEnd) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    if (!XServerStarts())
        GTEST_SKIP() << "no X server can start here (Xvfb did not start)";
    for (const char* key : {"Escape", "ctrl+q"}) {
        SCOPED_TRACE(key);
        TempDir dir;
        const fs::path script = dir / "quit.sh";
        WriteText(script,
                  "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                  "\"$1\" console --screenshot \"$2\" 2> \"$3\" &\n"
                  "pid=$!\n"
                  "win=$(timeout 20 xdotool search --sync --name 'xpromo console' | head -n 1)\n"
                  "[ -n \"$win\" ] || { kill $pid; exit 90; }\n"
                  "for i in $(seq 100); do grep -q 'START - START' \"$3\" && break; sleep 0.1; "
                  "done\n"
                  // Again while it runs: a key sent before the window had the focus is lost.
                  "for i in $(seq 20); do\n"
                  "  kill -0 $pid 2> /dev/null || break\n"
                  "  xdotool windowfocus --sync \"$win\" key --window \"$win\" \"$4\"\n"
                  "  sleep 0.5\n"
                  "done\n"
                  "wait $pid\n");
        apptest::Subprocess run(
            UnderXvfb({"sh", script.string(), apptest::XpromoBinary().string(),
                       (dir / "shot.png").string(), (dir / "log.txt").string(), key}));
        const auto status = run.Wait(60);
        ASSERT_TRUE(status) << "the console did not quit";
        ASSERT_EQ(*status, 0) << ReadText(dir / "log.txt");
        ExpectFirstScreenButtons(ReadPng(dir / "shot.png"));
    }
}

// No display: an error that says what to do, never a window nobody can see.
TEST(ConsoleWindow, WithoutADisplayItExitsOneAndSaysToUseHeadless) {
    TempDir dir;
    apptest::Subprocess run(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
         apptest::XpromoBinary().string(), "console", "--frames", "5"},
        dir / "err.txt");
    const auto status = run.Wait(30);
    ASSERT_TRUE(status) << "the console ran on without a display";
    EXPECT_EQ(*status, 1);
    const std::string err = ReadText(dir / "err.txt");
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
}

// The window on the real clock with a script: its lines run at their times after the window
// opened, and its expectations come out at the end.
TEST(ConsoleWindow, AScriptRunsInTheWindowAndItsExpectationsAreReportedAtExit) {
    if (!OnPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    if (!XServerStarts())
        GTEST_SKIP() << "no X server can start here (Xvfb did not start)";

    TempDir dir;
    WriteText(dir / "s.play",
              "0.2 press enableService\n"
              "0.2 expect log info \"enableService : True\" within 3\n"
              "0.2 expect sdk marketing push_service [true] within 3\n"
              "0.5 press CheckCoupon\n"
              "0.5 expect scene 1 within 3\n"
              "0.6 expect scene 2 within 0.2\n");
    WriteText(dir / "run.sh",
              "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
              "\"$1\" console --screen 400x400 --zoom 1 --frames 300 --script \"$2\" "
              "> \"$3\" 2> \"$4\"\n");
    apptest::Subprocess run(UnderXvfb({"sh", (dir / "run.sh").string(),
                                       apptest::XpromoBinary().string(), (dir / "s.play").string(),
                                       (dir / "out.txt").string(), (dir / "err.txt").string()}));
    const auto status = run.Wait(60);
    ASSERT_TRUE(status) << "the console did not end";
    EXPECT_EQ(*status, 1) << ReadText(dir / "err.txt");
    const std::string out = ReadText(dir / "out.txt");
    EXPECT_NE(out.find("expect ok: line 2: log info \"enableService : True\" within 3\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("expect ok: line 3: sdk marketing push_service [true] within 3\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("expect ok: line 5: scene 1 within 3\n"), std::string::npos) << out;
    // On the real clock a loaded machine may reach line 6's deadline before the press has moved
    // the screen on: what it was is not the point, that the failure is reported is.
    EXPECT_NE(out.find("expect FAILED: line 6: scene 2 within 0.2, was "), std::string::npos)
        << out;
    EXPECT_NE(ReadText(dir / "err.txt").find("enableService : True"), std::string::npos);
}

}  // namespace
}  // namespace xpromo
