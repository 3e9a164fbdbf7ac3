// The `board` subcommand: its options, its help, and running the pass.
#include "app/board/board_cli.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/board/board_scene.h"
#include "app/board/data_folder.h"
#include "app/board/summary.h"
#include "app/common/cli_options.h"
#include "app/common/samples.h"
#include "app/common/screen_size.h"
#include "xpromo/host/media/text_render.h"
#if XPROMO_HAS_EMBEDDED_SERVER
#include "app/content/serve.h"
#endif

namespace xpromo::app {

namespace {

// Printed as it stands, line breaks included. The statuses and state names are repeated by hand
// from ExitStatus and StateName, and the order from the checks at the end of RunBoardPass, so a
// change to one of them has to be made here too.
const char* const kBoardFooter = R"(
Outcome and exit status, decided in this order when the run stops:
  Shown      (0)  the board finished its layout
  Given up   (3)  the board deactivated its own object (offline, failed requests, watchdog)
  Stalled    (4)  an error line was logged and the board was neither shown nor given up
  Timed out  (5)  none of these before --timeout
A stalled board has nothing left running but its watchdog, so the run stops as soon as an
error has been logged and no routine, request or delayed call other than the watchdog's ticks
is pending; the board would only be given up by the watchdog later.
Slot keys and links are reported once the layout has named the slots, i.e. when Shown.
The embedded server comes back on the port of the last run with the same data folder, so the
links in a cached catalogue keep working.
The summary names the seed of the selection's shuffle; --seed N with the same catalogue lays
the panels out the same way again. A --tap naming a slot that no panel has is bad usage.
Bad usage exits with 2, any other failure (e.g. an unreadable settings file) with 1.

--json prints one object on stdout with: state, exit_status, seed, elapsed_s, server, data_folder,
log [{t, level, text}], requests [{t, url, status}] (status: HTTP status, "network error" or
"unfinished"), connections, selection, active_panel, panels {portrait, landscape: [{name, key,
game, width, height, link}]}, settings {webView_Version}, errors, opened (the URLs the taps asked
to open), reason (null when Shown),
previews {portrait, landscape}.

While the pass runs, stderr shows warnings and errors and, on a terminal, a progress line
(the step and "images N/TOTAL"); -v streams the board's whole log, --quiet nothing.
A pass that did not end Shown says why on a "reason:" line.)";

}  // namespace

// The options are bound to the fields of `a` and write into them when the root app parses, so `a`
// has to outlive the parsing. Values that need more work than a plain copy (screen, data, seed,
// quiet, verbose) are kept outside `a.pass` until RunBoard moves them over.
void AddBoard(CLI::App& root, BoardArgs& a, std::ostream& notes) {
    CLI::App* board = root.add_subcommand("board", "Run one board pass and preview its panels");
    board->footer(kBoardFooter);
    board
        ->add_option("--server", a.pass.serverUrl,
                     "Base address of the content server (default: an embedded server on "
                     "127.0.0.1 serving --content)")
        ->check(BaseUrlValidator());
#if XPROMO_HAS_EMBEDDED_SERVER
    // The transform runs ahead of the check, so ExistingDirectory judges the path the sample
    // lookup came up with. --server is excluded because a given address keeps the embedded server
    // from starting, and the folder would go unused.
    board
        ->add_option("--content", a.pass.contentFolder,
                     "Content folder for the embedded server (default: samples/content)")
        ->transform(SamplePath(notes, "board"))
        ->check(CLI::ExistingDirectory)
        ->excludes("--server");
#endif
    board
        ->add_option("--data", a.data,
                     "Data folder with the board's cache and settings (default: "
                     "$XDG_DATA_HOME/xpromo, else ~/.local/share/xpromo)")
        ->check(CLI::Validator(
            [](const std::string& s) {
                // An empty text is what RunBoard takes for "no --data given". Without this
                // refusal, `--data "$UNSET" --fresh` would turn to the default folder and empty
                // that one.
                return s.empty() ? std::string("the data folder must not be empty")
                                 : DataFolderProblem(s);
            },
            "DIR"));
    // Only noted here; the emptying waits until RunBoardPass has accepted the scene and the taps
    // and holds the folder's lock.
    board->add_flag(
        "--fresh", a.pass.fresh,
        "Empty the data folder first; only a folder holding nothing but what xpromo writes there");
    // Stays text until RunBoard parses it; the check has refused a malformed size by then.
    // 1080x1920 picks the portrait panel, 1920x1080 the landscape one.
    board->add_option("--screen", a.screen, "Screen size WIDTHxHEIGHT; decides the panel")
        ->check(CheckScreen, "WIDTHxHEIGHT")
        ->capture_default_str();
    board->add_flag("--offline", a.pass.offline, "Report no network to the board");
    board->add_option("--timeout", a.pass.timeoutSeconds, "Seconds the run may take at most")
        ->check(SecondsValidator())
        ->capture_default_str();
    board
        ->add_option("--scene", a.pass.sceneFile,
                     "Scene file with the board (default: samples/scenes/board.json)")
        ->transform(SamplePath(notes, "board"))
        ->check(CLI::ExistingFile);
    board->add_option("--out", a.pass.outFolder,
                      "Folder for board-portrait.png and board-landscape.png (default: the "
                      "current folder; created when missing)");
    // An optional, so that --seed 0 counts as a seed and not as none given.
    board->add_option("--seed", a.seed,
                      "Seed of the selection's shuffle, so that --tap opens the same game every "
                      "time (default: chosen, reported)");
    // The names cannot be checked while parsing, as they depend on the scene file; RunBoardPass
    // compares them with the scene and RunBoard turns a refusal into status 2.
    board->add_option("--tap", a.pass.taps,
                      "Once Shown, tap this slot of the active panel as a player would, e.g. "
                      "Featured or Button03; repeat for several, tapped in order");
    // A flag could not tell "off" from "not given", and the latter has to leave the stored setting
    // alone. IsMember has run before the callback does, so a value other than "on" can only be
    // "off".
    board
        ->add_option_function<std::string>(
            "--report", [&a](const std::string& value) { a.pass.report = value == "on"; },
            "Store the board's board.report setting in the data folder, as a game does: on "
            "reports what the player saw and tapped to the content server (moregames/r.gif)")
        ->check(CLI::IsMember({"on", "off"}))
        ->type_name("on|off");
    board->add_flag("--open", a.pass.openLinks,
                    "Open the links the taps lead to on this desktop (default: only list them)");
    board->add_flag("--json", a.json, "Print one JSON object instead of the summary");
    board->add_flag("-q,--quiet", a.quiet, "Print nothing on stderr while the pass runs");
    // Excluded because --quiet leaves the pass without a log stream, and there would be nothing to
    // be verbose on.
    board
        ->add_flag("-v,--verbose", a.verbose,
                   "Stream the board's whole log to stderr, not only warnings and errors")
        ->excludes("--quiet");
}

// Expects `args` as parsed and completes its `pass` part. Only an unknown slot is turned into a
// status here; other exceptions of the pass go through to the caller.
int RunBoard(BoardArgs& a, std::ostream& out, std::ostream& err) {
    ParseScreen(a.screen, a.pass.screenWidth, a.pass.screenHeight);
    // Made absolute so that the folder named in the outcome means the same from any directory:
    // `--data cache` started in /tmp is reported as /tmp/cache.
    a.pass.dataFolder = a.data.empty() ? DefaultDataFolder()
                                       : std::filesystem::absolute(std::filesystem::path(a.data));
#if XPROMO_HAS_EMBEDDED_SERVER
    // An empty content folder stands for the samples' own content, which gets no warning.
    if (!a.quiet && !a.pass.contentFolder.empty())
        WarnWithoutVersion(a.pass.contentFolder, err);
#else
    // RunBoardPass would throw for the same lack of an address; caught here first, it ends as bad
    // usage with status 2.
    if (a.pass.serverUrl.empty()) {
        err << "board: this xpromo is built without the embedded content server: give --server "
               "URL\nRun with --help for more information."
            << std::endl;
        return 2;
    }
#endif
    if (!a.quiet) {
        a.pass.logOut = stderr;
        a.pass.verbose = a.verbose;
        // The progress line is for a terminal; with stderr sent to a file or pipe, isatty returns
        // 0 and only log lines are written.
        a.pass.progress = isatty(fileno(stderr)) == 1;
    }
    if (a.seed)
        a.pass.seed = *a.seed;
    // The previews' fonts are found while the pass runs rather than after it: fontconfig reads
    // its whole configuration first. Waited for on the way out, whatever the pass did.
    std::future<void> fonts;
    // Without an output folder no preview is drawn, so no fonts are looked for.
    if (!a.pass.outFolder.empty()) {
        try {
            // The async policy demands a thread: a deferred call would not run at all, because
            // get() is not called on this future. For the same reason an exception from the search
            // stays in the future and cannot end the command.
            fonts = std::async(std::launch::async, [] { host::Font::Preview(); });
        } catch (const std::system_error&) {
            // No thread to spare: the previews find them when they need them.
        }
    }
    BoardPassResult result;
    try {
        result = RunBoardPass(a.pass);
    } catch (const UnknownSlotError& e) {
        err << "board: " << e.what() << "\nRun with --help for more information." << std::endl;
        return 2;
    }
    if (a.json) {
        // Catalogue text need not be valid UTF-8: broken bytes come out as U+FFFD.
        out << ToJson(result).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << std::endl;
    } else {
        PrintSummary(result, out);
        // The JSON branch flushes through std::endl; this does the same for the summary.
        out.flush();
    }
    return ExitStatus(result.state);
}

}  // namespace xpromo::app
