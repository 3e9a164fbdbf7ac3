// The `xpromo` command line: its subcommands, their options, and running the one given.
#include "app/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>

#include "app/board/board_pass.h"
#include "app/board/data_folder.h"
#include "app/board/summary.h"
#include "app/common/cli_options.h"
#include "app/common/screen_size.h"
#include "app/common/terminal_text.h"
#include "app/console/console_cli.h"
#include "app/content/check.h"
#include "app/content/publish.h"
#include "app/content/serve.h"
#include "app/play/play_cli.h"
#include "app/stats/stats_cli.h"

namespace xpromo::app {

namespace {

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
Bad usage exits with 2, any other failure (e.g. an unreadable settings file) with 1.

--json prints one object on stdout with: state, exit_status, elapsed_s, server, data_folder,
log [{t, level, text}], requests [{t, url, status}] (status: HTTP status, "network error" or
"unfinished"), connections, selection, active_panel, panels {portrait, landscape: [{name, key,
game, width, height, link}]}, settings {webView_Version}, errors, opened (the URLs the taps asked
to open), reason (null when Shown),
previews {portrait, landscape}.

While the pass runs, stderr shows warnings and errors and, on a terminal, a progress line
(the step and "images N/TOTAL"); -v streams the board's whole log, --quiet nothing.
A pass that did not end Shown says why on a "reason:" line.)";

struct BoardArgs {
    BoardPassOptions pass;
    std::string screen = "1080x1920";
    std::string data;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
};

void AddBoard(CLI::App& root, BoardArgs& a) {
    CLI::App* board = root.add_subcommand("board", "Run one board pass and preview its panels");
    board->footer(kBoardFooter);
    board
        ->add_option("--server", a.pass.serverUrl,
                     "Base address of the content server (default: an embedded server on "
                     "127.0.0.1 serving --content)")
        ->check(BaseUrlValidator());
    board
        ->add_option("--content", a.pass.contentFolder,
                     "Content folder for the embedded server (default: samples/content)")
        ->check(CLI::ExistingDirectory)
        ->excludes("--server");
    board
        ->add_option("--data", a.data,
                     "Data folder with the board's cache and settings (default: "
                     "$XDG_DATA_HOME/xpromo, else ~/.local/share/xpromo)")
        ->check(CLI::Validator(
            [](const std::string& s) {
                return s.empty() ? std::string("the data folder must not be empty")
                                 : DataFolderProblem(s);
            },
            "DIR"));
    board->add_flag(
        "--fresh", a.pass.fresh,
        "Empty the data folder first; only a folder holding nothing but what xpromo writes there");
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
        ->check(CLI::ExistingFile);
    board
        ->add_option("--out", a.pass.outFolder,
                     "Folder for board-portrait.png and "
                     "board-landscape.png")
        ->capture_default_str();
    board->add_option("--tap", a.pass.taps,
                      "Once Shown, tap this slot of the active panel as a player would, e.g. "
                      "Featured or Button03; repeat for several, tapped in order");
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
    board
        ->add_flag("-v,--verbose", a.verbose,
                   "Stream the board's whole log to stderr, not only warnings and errors")
        ->excludes("--quiet");
}

int RunBoard(BoardArgs& a, std::ostream& out, std::ostream& err) {
    ParseScreen(a.screen, a.pass.screenWidth, a.pass.screenHeight);
    a.pass.dataFolder = a.data.empty() ? DefaultDataFolder()
                                       : std::filesystem::absolute(std::filesystem::path(a.data));
    if (!a.quiet && !a.pass.contentFolder.empty())
        WarnWithoutVersion(a.pass.contentFolder, err);
    if (!a.quiet) {
        a.pass.logOut = stderr;
        a.pass.verbose = a.verbose;
        a.pass.progress = isatty(fileno(stderr)) == 1;
    }
    const BoardPassResult result = RunBoardPass(a.pass);
    if (a.json) {
        // Catalogue text need not be valid UTF-8: broken bytes come out as U+FFFD.
        out << ToJson(result).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << std::endl;
    } else {
        PrintSummary(result, out);
        out.flush();
    }
    return ExitStatus(result.state);
}

// Names the first word when it is no subcommand, with the list; empty when it is one.
std::string UnknownSubcommand(CLI::App& root, int argc, const char* const* argv) {
    if (argc < 2 || argv[1][0] == '-')
        return {};
    std::string names;
    for (const CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == argv[1])
            return {};
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return "xpromo: unknown subcommand '" + TerminalText(argv[1]) + "'; the subcommands are " +
           names + " (xpromo --help)";
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App root(
        "Cross-promotion board and game components: run a board pass, serve, check and publish "
        "content, count the board's reports, play scenes, the SDK test console",
        "xpromo");
    root.require_subcommand(1);
    root.set_version_flag("--version", std::string("xpromo ") + XPROMO_VERSION,
                          "Print the version and exit");

    BoardArgs board;
    AddBoard(root, board);

    ServeOptions serve;
    CLI::App* serveCmd = root.add_subcommand("serve", "Serve a content folder on 127.0.0.1");
    serveCmd->add_option("DIR", serve.folder, "Content folder (moregames/ver.html, ...)")
        ->required()
        ->check(CLI::ExistingDirectory);
    serveCmd->add_option("--port", serve.port, "Port to listen on (default: a free one)")
        ->check(CLI::Range(0, 65535));
    serveCmd->add_option("--delay-ms", serve.delayMs, "Latency added to every reply")
        ->check(CLI::Range(0, 600000));
    serveCmd->add_option("--access-log", serve.accessLog,
                         "Append each answered request to FILE in the combined log format that "
                         "web servers write (what xpromo stats reads)");
    serveCmd->footer(
        "\nPrints the base URL on stdout, logs each request on stderr, and runs until "
        "interrupted (SIGINT or SIGTERM).");

    CheckOptions check;
    std::string checkFile;
    CLI::App* checkCmd =
        root.add_subcommand("check", "Check a catalogue file, or what a content server publishes");
    auto* fileOpt =
        checkCmd->add_option("FILE", checkFile, "Catalogue file (.csv)")->check(CLI::ExistingFile);
    auto* serverOpt = checkCmd
                          ->add_option("--server", check.serverUrl,
                                       "Check a content server: its version, its catalogue, and "
                                       "that every image downloads and decodes")
                          ->check(BaseUrlValidator());
    fileOpt->excludes(serverOpt);
    checkCmd->add_option("--timeout", check.timeoutSeconds, "Seconds the downloads may take")
        ->check(SecondsValidator())
        ->capture_default_str();
    AddLinkSchemes(*checkCmd, check.linkSchemes);
    checkCmd->footer(
        "\nEach problem is printed on its own line as FILE:LINE: message; exit 1 when "
        "there is any, otherwise \"ok: N entries\" and exit 0. A server's catalogue is "
        "checked as the board will see it: no {{base}} placeholder left, absolute image and "
        "link URLs, link schemes the board opens.");

    PlayArgs play;
    CLI::App* playCmd = AddPlay(root, play);
    ConsoleArgs console;
    CLI::App* consoleCmd = AddConsole(root, console);
    StatsArgs stats;
    CLI::App* statsCmd = AddStats(root, stats);

    PublishOptions publish;
    CLI::App* publishCmd = root.add_subcommand(
        "publish", "Make a content folder ready for a static host (nginx, a CDN, a bucket)");
    publishCmd->add_option("SRC", publish.source, "Content folder, e.g. samples/content")
        ->required()
        ->check(CLI::ExistingDirectory);
    publishCmd->add_option("DEST", publish.dest, "Folder the host serves; created when missing")
        ->required();
    publishCmd
        ->add_option("--base", publish.base,
                     "Base address the host serves DEST under, e.g. https://games.example.org")
        ->required()
        ->check(BaseUrlValidator(BaseUse::Published));
    AddLinkSchemes(*publishCmd, publish.linkSchemes);
    publishCmd->footer(
        "\nFills {{base}} into the catalogues, checks the current one as `check` does (and "
        "decodes its images), copies the images, and writes moregames/ver.html last; hidden files "
        "and folders are left out. Refuses to replace a published version's catalogue, or an "
        "image, with other content: publish a new version number (and a new image name) "
        "instead. Writes nothing when there is a problem (exit 1).");

    if (const std::string unknown = UnknownSubcommand(root, argc, argv); !unknown.empty()) {
        err << unknown << std::endl;
        return 2;
    }
    try {
        root.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = root.exit(e, out, err);
        return code == 0 ? 0 : 2;
    }
    if (checkCmd->parsed() && checkFile.empty() && check.serverUrl.empty()) {
        err << "check: give a catalogue FILE or --server URL\n"
            << "Run with --help for more information." << std::endl;
        return 2;
    }

    try {
        if (serveCmd->parsed())
            return RunServe(serve, out, err);
        if (playCmd->parsed())
            return RunPlayCommand(play, out, err);
        if (consoleCmd->parsed())
            return RunConsoleCommand(console, out, err);
        if (statsCmd->parsed())
            return RunStatsCommand(stats, out, err);
        if (checkCmd->parsed()) {
            check.file = checkFile;
            return RunCheck(check, out);
        }
        if (publishCmd->parsed())
            return RunPublish(publish, out);
        return RunBoard(board, out, err);
    } catch (const std::exception& e) {
        out.flush();
        err << "xpromo: error: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace xpromo::app
