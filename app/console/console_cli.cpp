// The `console` subcommand: options, and the windowed or headless run.
#include "app/console/console_cli.h"

#include "app/common/screen_size.h"
#include "app/play/play_script.h"

namespace xpromo::app {

namespace {

// Repeats behaviour set elsewhere: the two frames come from RunConsoleCommand and the exit code 1
// from RunConsoleWindow, so a change there needs one here.
const char* const kConsoleFooter = R"(
Without --headless the console opens a window (a display is needed: DISPLAY set, an X server
running): the screen's buttons at their own size in pixels times --zoom, in an area as large
as the screen's layout (at most --screen), and beside it a pane with the log and the SDK
journal as they arrive. Its menus deliver any marketing callback with sample arguments
("sample" texts, 7, 5000000000, true), send pause, resume and focus, load a screen and quit;
Esc and Ctrl+Q quit too. --frames N stops after N frames; with --screenshot FILE the window's
pixels are written to FILE (PNG) then, or without --frames when the run ends.
--script FILE runs a play script in the window on the real clock: a line at time T runs T
seconds after the window opened; expectations are shown in the pane and printed at the end
(exit 1 when one failed).
--headless runs the same scenes and GUI without a window, on virtual time, through the play
runner: --script, --json, --quiet, --seed, --until and the report are those of `xpromo play`
(see `xpromo play --help` for the script); --screenshot then draws off-screen, at the end of
the script's run (after two frames when there is no script).)";

}  // namespace

// Binds the options to fields of `a`, which CLI11 writes while parsing, so `a` must outlive the
// parse. Most go into `a.play`, which a headless run hands to RunPlayCommand.
CLI::App* AddConsole(CLI::App& root, ConsoleArgs& a) {
    CLI::App* console =
        root.add_subcommand("console", "The SDK test console in a window, or headless");
    console->footer(kConsoleFooter);
    console
        ->add_option("SCENE_FILE", a.play.scenes,
                     "The build's scene list (default: the three console scenes)")
        ->check(CLI::ExistingFile);
    // capture_default_str reads the field at this moment, so defaults must be in `a` before
    // AddConsole is called.
    console->add_option("--screen", a.play.screen, "Screen and GUI size WIDTHxHEIGHT")
        ->check(CheckScreen, "WIDTHxHEIGHT")
        ->capture_default_str();
    console->add_option("--zoom", a.zoom, "Window pixels per GUI pixel")
        ->check(CLI::Range(0.1, 4.0))
        ->capture_default_str();
    console->add_option("--platform", a.play.platform, "desktop or android")
        ->check(CLI::IsMember({"desktop", "android"}))
        ->capture_default_str();
    console->add_option("--data", a.play.data,
                        "Data folder (settings such as console.coupon_code); default a temporary "
                        "one");
    console->add_option("--screenshot", a.screenshot, "Write the window's pixels to this PNG");
    // Starting at 1 leaves 0 to mean that no frame number was given, which is how
    // RunConsoleCommand and the frame counter read it.
    console->add_option("--frames", a.options.frames, "Stop after this many frames")
        ->check(CLI::Range(1, 1000000));
    auto* headless = console->add_flag("--headless", a.headless, "No window: run as play does");
    console->add_option("--script", a.play.script,
                        "Script file, or - for standard input (in the window: on the real clock)");
    // A negative number cannot be typed, so RunConsoleCommand can take one as "not given". Without
    // --headless, needs() makes the parse fail.
    console->add_option("--until", a.play.until, "Seconds to run (headless)")
        ->check(CLI::Range(0.0, 86400.0 * 366))
        ->needs(headless);
    console->add_option("--seed", a.play.seed, "Seed of the random source (headless)")
        ->check(CLI::Range(0LL, 9223372036854775807LL))
        ->needs(headless);
    console->add_flag("--json", a.play.json, "Print play's JSON report (headless)")
        ->needs(headless);
    console->add_flag("-q,--quiet", a.play.quiet, "Print only watched fields (headless)")
        ->needs(headless);
    return console;
}

// Completes the options from the parsed text, then runs the window or hands over to play's runner.
// It appends to the scene lists in `a`, so call it once per parse.
int RunConsoleCommand(ConsoleArgs& a, std::ostream& out, std::ostream& err) {
    ConsoleOptions& o = a.options;
    ParseScreen(a.play.screen, o.screenWidth, o.screenHeight);
    o.zoom = a.zoom;
    o.android = a.play.platform == "android";
    o.screenshot = a.screenshot;
    // A headless run with nothing to run shows its second frame: the first whose area has
    // been fitted to the screen's buttons. Any other run is shown as it ends.
    if (a.headless && !a.screenshot.empty() && o.frames == 0 && a.play.script.empty() &&
        a.play.until < 0)
        o.frames = 2;
    // The defaults are put in `a.play.scenes`, not just in `o.scenes`, because the headless run
    // passes `a.play` on.
    if (a.play.scenes.empty()) {
        for (const auto& scene : DefaultConsoleScenes())
            a.play.scenes.push_back(scene.string());
    }
    for (const auto& scene : a.play.scenes)
        o.scenes.emplace_back(scene);

    if (!a.headless) {
        // Stays empty when no folder was given, since RunConsoleWindow keeps settings only for a
        // non-empty one.
        if (!a.play.data.empty())
            o.dataFolder = std::filesystem::absolute(a.play.data);
        // Only the window reads the script here; a headless run leaves that to RunPlayCommand.
        if (!a.play.script.empty()) {
            try {
                o.script = ReadScriptOption(a.play.script);
            } catch (const std::exception& e) {
                err << "xpromo: error: cannot read the script: " << e.what() << std::endl;
                return 2;
            }
        }
        // Only ScriptError becomes an exit code; other exceptions, such as the one for a
        // screenshot not taken, pass to the caller.
        try {
            return RunConsoleWindow(o, out);
        } catch (const ScriptError& e) {
            err << "xpromo: bad script: " << e.what() << std::endl;
            return 2;
        }
    }
    // The frames asked for are run in full, one frame a 60th of a second.
    if (o.frames > 0 && a.play.until < 0)
        a.play.until = static_cast<double>(o.frames) / a.play.options.fps;
    // Copies `o`, so its fields must be final by now. The two hooks share the copied state,
    // through which the counter reports back after the run.
    HeadlessConsole headlessConsole(o);
    a.play.options.prepareEngine = headlessConsole.PrepareEngine();
    a.play.options.runEnded = headlessConsole.RunEnded();
    const int status = RunPlayCommand(a.play, out, err);
    // Checked only after a successful run, so that a failure keeps play's own status. For example,
    // --frames 300 with --until 2 draws about 120 frames at 60 a second, never reaches the 300th
    // and ends with 1.
    if (status == 0 && !o.screenshot.empty() && !headlessConsole.ScreenshotWritten()) {
        if (o.frames > 0) {
            err << "xpromo: error: the run ended before frame " << o.frames
                << ", so no screenshot was written" << std::endl;
        } else {
            err << "xpromo: error: the run drew no frame, so no screenshot was written"
                << std::endl;
        }
        return 1;
    }
    return status;
}

}  // namespace xpromo::app
