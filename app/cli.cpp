// The `xpromo` command line: its subcommands, their options, and running the one given.
#include "app/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>

#include "app/board/board_cli.h"
#include "app/common/cli_options.h"
#include "app/common/samples.h"
#include "app/common/terminal_text.h"
#if XPROMO_HAS_CONSOLE_WINDOW
#include "app/console/console_cli.h"
#endif
#include "app/content/check.h"
#include "app/content/publish.h"
#if XPROMO_HAS_EMBEDDED_SERVER
#include "app/content/serve.h"
#endif
#include "app/play/play_cli.h"
#include "app/reference/reference_cli.h"
#include "app/stats/stats_cli.h"
#include "app/test/test_cli.h"

namespace xpromo::app {

namespace {

// Names the first word when it is no subcommand, with the list; empty when it is one.
std::string UnknownSubcommand(CLI::App& root, int argc, const char* const* argv) {
    // No word at all, or an option in first place, is left to the parser, which handles --help and
    // --version.
    if (argc < 2 || argv[1][0] == '-')
        return {};
    std::string names;
    // The filter accepts everything, which makes CLI11 list the registered subcommands; without a
    // filter it would list those already parsed, and nothing has been parsed yet.
    for (const CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == argv[1])
            return {};
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    // The word comes straight from the command line, so it passes through TerminalText before it
    // is printed.
    return "xpromo: unknown subcommand '" + TerminalText(argv[1]) + "'; the subcommands are " +
           names + " (xpromo --help)";
}

}  // namespace

// Registers the subcommands, parses, then runs the one that was given. Returns 2 for a wrong
// command line, 1 when a command throws, and otherwise the command's own status. The option
// structs are local variables that CLI11 writes to by reference, so they must stay alive until the
// parse is over.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App root(
        "Cross-promotion board and game components: run a board pass, serve, check and publish "
        "content, count the board's reports, play and test scenes, the SDK test console",
        "xpromo");
    // Exactly one subcommand must be given, which the chain of tests at the end depends on.
    root.require_subcommand(1);
    root.set_version_flag("--version", std::string("xpromo ") + XPROMO_VERSION,
                          "Print the version and exit");

    BoardArgs board;
    AddBoard(root, board, err);

#if XPROMO_HAS_EMBEDDED_SERVER
    ServeOptions serve;
    CLI::App* serveCmd = root.add_subcommand("serve", "Serve a content folder on 127.0.0.1");
    // CLI11 runs a transform before the checks, so ExistingDirectory tests the path that
    // SamplePath returns, not the word as typed. The FILE and SRC arguments below work the same
    // way.
    serveCmd->add_option("DIR", serve.folder, "Content folder (moregames/ver.html, ...)")
        ->required()
        ->transform(SamplePath(err, "serve"))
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
#endif

    CheckOptions check;
    // The option is bound to this string, and its value is copied to check.file just before the
    // command runs.
    std::string checkFile;
    CLI::App* checkCmd =
        root.add_subcommand("check", "Check a catalogue file, or what a content server publishes");
    auto* fileOpt = checkCmd->add_option("FILE", checkFile, "Catalogue file (.csv)")
                        ->transform(SamplePath(err, "check"))
                        ->check(CLI::ExistingFile);
    auto* serverOpt = checkCmd
                          ->add_option("--server", check.serverUrl,
                                       "Check a content server: its version, its catalogue, and "
                                       "that every image downloads and decodes")
                          ->check(BaseUrlValidator());
    // Giving both a file and a server is a parse error. Giving neither still parses, so that case
    // is tested after the parse.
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
    // The pointer is kept to ask after the parse whether this subcommand was given; `root` owns
    // the object.
    CLI::App* playCmd = AddPlay(root, play);
#if XPROMO_HAS_CONSOLE_WINDOW
    ConsoleArgs console;
    CLI::App* consoleCmd = AddConsole(root, console);
#endif
    StatsArgs stats;
    CLI::App* statsCmd = AddStats(root, stats);
    TestArgs test;
    CLI::App* testCmd = AddTest(root, test);

    ReferenceArgs reference;
    // No pointer is kept here: RunReference itself tells, by a negative status, that its
    // subcommands were not used.
    AddReference(root, reference);

    PublishOptions publish;
    CLI::App* publishCmd = root.add_subcommand(
        "publish", "Make a content folder ready for a static host (nginx, a CDN, a bucket)");
    publishCmd->add_option("SRC", publish.source, "Content folder, e.g. samples/content")
        ->required()
        ->transform(SamplePath(err, "publish"))
        ->check(CLI::ExistingDirectory);
    // Not checked for existence, unlike SRC, because a missing folder is allowed here.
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

    // Must follow the last registration, since the message lists the subcommands known at this
    // point, and must precede the parse, which would otherwise report the unknown word in its own
    // way.
    if (const std::string unknown = UnknownSubcommand(root, argc, argv); !unknown.empty()) {
        err << unknown << std::endl;
        return 2;
    }
    try {
        root.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version. exit() prints the fitting text and returns 0
        // for those two, while its various error codes are all reduced to 2, so that 1 stays free
        // for failures of the command itself.
        const int code = root.exit(e, out, err);
        return code == 0 ? 0 : 2;
    }
    // Neither option is marked as required, because each one can stand in for the other.
    if (checkCmd->parsed() && checkFile.empty() && check.serverUrl.empty()) {
        err << "check: give a catalogue FILE or --server URL\n"
            << "Run with --help for more information." << std::endl;
        return 2;
    }

    // What a command throws, such as the error for an unreadable file, ends up in the handler
    // below as one line on `err`.
    try {
#if XPROMO_HAS_EMBEDDED_SERVER
        if (serveCmd->parsed())
            return RunServe(serve, out, err);
#endif
        if (playCmd->parsed())
            return RunPlayCommand(play, out, err);
#if XPROMO_HAS_CONSOLE_WINDOW
        if (consoleCmd->parsed())
            return RunConsoleCommand(console, out, err);
#endif
        if (statsCmd->parsed())
            return RunStatsCommand(stats, out, err);
        if (testCmd->parsed())
            return RunTestCommand(test, out, err);
        if (checkCmd->parsed()) {
            check.file = checkFile;
            return RunCheck(check, out);
        }
        if (publishCmd->parsed())
            return RunPublish(publish, out);
        // Zero or more is the exit status of a reference command that ran; a negative value means
        // that none was given.
        if (const int status = RunReference(reference, out); status >= 0)
            return status;
        // The one possibility left: a subcommand was required and the others have been ruled out.
        return RunBoard(board, out, err);
    } catch (const std::exception& e) {
        // Flushed first, so that output already produced appears before the error when both
        // streams go to the same terminal.
        out.flush();
        err << "xpromo: error: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace xpromo::app
