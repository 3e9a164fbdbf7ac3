/*
 * Turns the play command line into a PlayOptions, runs it and prints the outcome. AddPlay binds
 * the options to a PlayArgs and attaches checks that refuse bad values during parsing;
 * RunPlayCommand later converts the stored texts, so it needs the same object after a successful
 * parse. It resolves the scenes and reads the script first, then puts signal handlers in place,
 * calls RunPlay and writes the report to `out`. Diagnostics go to `err`, which keeps JSON on `out`
 * parseable.
 */
#include "app/play/play_cli.h"

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>

#include "app/board/data_folder.h"
#include "app/common/bounded_file.h"
#include "app/common/json_text.h"
#include "app/common/samples.h"
#include "app/common/screen_size.h"
#include "app/common/terminal_text.h"
#include "app/play/play_script.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace {

// Global because a signal handler gets no context pointer. It holds 0 until a signal arrives, then
// that signal's number.
std::atomic<int> gInterrupt{0};

// Runs in signal context, so it only stores into the atomic: allocating, locking or printing here
// could deadlock with the code it interrupted.
void OnInterrupt(int signal) {
    gInterrupt.store(signal);
}

// Ctrl-C and SIGTERM set a flag that the run polls, so that it ends through its teardown (and
// removes its temporary data folder); a second one ends the process at once.
class InterruptScope {
public:
    InterruptScope() {
        // Cleared before the handlers go in. Clearing afterwards could wipe out a signal that had
        // just arrived, and the run would go on.
        gInterrupt.store(0);
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        // SA_RESETHAND restores the default action as the handler is entered, which is how a
        // repeated Ctrl-C ends the process. It works per signal number: a SIGTERM after a Ctrl-C
        // still enters the handler once.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptScope() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    // A copy would restore the old handlers a second time, perhaps over ones installed since.
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    const std::atomic<int>& Received() const { return gInterrupt; }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

const char* const kPlayFooter = R"(
The script: one command a line, "TIME COMMAND ARGS..."; '#' starts a comment. Lines run in
order of time, between frames, before the first frame at or after their time; a line at time 0
runs after scene 0 woke and before anything started. Fields with spaces are "quoted" (\" and
\\ inside); the bare word null is an absent text.
  call TARGET.OP [ARG]      a public operation by name (ARG for one that takes a text or object)
  set TARGET.FIELD VALUE    a public field; VALUE is JSON ("\"text\"", 3, true, ...)
  watch TARGET.FIELD        record the field now and whenever it changes
  expect TARGET.FIELD OP VALUE [within S]
                            OP ==, !=, <, <=, >, >= (VALUE JSON) or ~= VALUE TOLERANCE; with
                            within, it holds if true at any frame or event up to S s later
  expect [no] sdk SDK CALL [ARGS_JSON]
                            a journal record (none) since the previous expect sdk line
  expect log LEVEL [~]TEXT  a log line with that text (~: containing it); expect no errors
  expect gui LABEL | expect scene N
                            a button of the last GUI pass; the loaded scene
  pause | resume            the app goes to the background | comes back
  focus on|off              the app gains | loses focus
  press LABEL | tap X Y     the matching button of the next GUI pass reports a press
  scene N                   load scene N of the list
  clock YYYY-MM-DDTHH:MM:SS set the device's wall clock (local time in TZ)
  ads ...                   ads SDK events: ads rewarded EVENT [ARGS], ads interstitial N|last
                            EVENT [ARGS], ads fill auto|none|manual
  marketing KIND [ARGS]     delivers one marketing SDK callback, e.g. marketing deeplink LINK
TARGET is a class (its first component in hierarchy order) or OBJECT_PATH/Class; watch and
expect also take OBJECT_PATH.position, screen.sleep_timeout and StateMachine.state (the active
state). A sprite field is set by its name in the scene's "sprites" list.
Exit status: 0 when the script ran to the end (error lines included) and every expectation
held, 1 when one failed or for anything else (e.g. an unreadable scene file), 2 for bad usage
or a bad script, 130 or 143 when stopped by Ctrl-C or SIGTERM.)";

// Takes decimal digits only: from_chars accepts no blanks and no plus sign, and no minus for an
// unsigned type. The end test refuses leftovers: "12x" reads as 12 but stops at the x.
// 18446744073709551616, one past the maximum, comes back as an out-of-range error.
std::optional<std::uint64_t> ParseSeed(const std::string& text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

}  // namespace

// CLI11 takes an empty string from a validator as accepted and other text as the error message.
CLI::Validator UntilCheck() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            double v = 0;
            // The range is tested as a negated "inside" so that NaN, for which both comparisons
            // are false, is refused too.
            if (!CLI::detail::lexical_cast(text, v) || !(v >= 0 && v <= kMaxScriptSeconds))
                return fmt::format("must be 0 to {} seconds, not '{}'", kMaxScriptSeconds, text);
            return {};
        },
        "SECONDS");
}

CLI::Validator SeedCheck() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            if (!ParseSeed(text))
                return fmt::format("must be a whole number from 0 to {}, not '{}'",
                                   std::numeric_limits<std::uint64_t>::max(), text);
            return {};
        },
        "SEED");
}

// Both sources are held to the same size limit, MaxContentBytes(). A file really named "-" has to
// be given as "./-".
std::string ReadScriptOption(const std::string& given) {
    if (given == "-")
        return ReadBoundedStream(std::cin, "standard input", MaxContentBytes());
    return ReadBoundedFile(given, MaxContentBytes());
}

// CLI11 keeps references to the fields of `a` and writes them while parsing, so `a` must outlive
// the parse. Defaults shown in the help are read from the fields at this point.
CLI::App* AddPlay(CLI::App& root, PlayArgs& a) {
    CLI::App* play =
        root.add_subcommand("play", "Run scenes on virtual time with a script of calls and events");
    play->footer(kPlayFooter);
    play->add_option("SCENE_FILE", a.scenes,
                     "The build's scene list; the first loads first. A relative path that does "
                     "not exist here is looked for in the samples folder")
        ->required();
    play->add_option("--script", a.script, "Script file, or - for standard input");
    // The check runs only on a value that was given, so the -1 in PlayArgs survives as the mark
    // for "not given".
    play->add_option("--until", a.until,
                     "Seconds to run (default: one second after the last line, and on until "
                     "every `within` is decided)")
        ->check(UntilCheck());
    play->add_option("--fps", a.options.fps, "Frames a second")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    play->add_option("--seed", a.seed, "Seed of the random source (default: chosen, reported)")
        ->check(SeedCheck());
    play->add_option("--now", a.now,
                     "Local wall-clock time at t = 0, YYYY-MM-DDTHH:MM:SS in the zone of TZ");
    play->add_option("--data", a.data,
                     "Data folder (settings, files); default a temporary one, removed after")
        ->check(CLI::Validator([](const std::string& s) { return DataFolderProblem(s); }, "DIR"));
    play->add_option("--platform", a.platform, "desktop or android")
        ->check(CLI::IsMember({"desktop", "android"}))
        ->capture_default_str();
    play->add_option("--screen", a.screen, "Screen and GUI size WIDTHxHEIGHT")
        ->check(CheckScreen, "WIDTHxHEIGHT")
        ->capture_default_str();
    play->add_flag("--json", a.json, "Print one JSON object instead of the text report");
    play->add_option("--json-file", a.jsonFile,
                     "Also write the JSON object to this file (the text report stays on stdout)");
    play->add_flag("-q,--quiet", a.quiet, "Print only the final values of watched fields");
    return play;
}

// Returns 2 for a missing scene or unreadable script, 1 when the JSON file cannot be written, and
// otherwise the run's own status. It appends to a.options.scenes, so use a PlayArgs for one run
// only.
int RunPlayCommand(PlayArgs& a, std::ostream& out, std::ostream& err) {
    PlayOptions& o = a.options;
    for (const auto& s : a.scenes) {
        const std::optional<FoundSample> found = FindSample(s);
        if (!found) {
            err << "play: SCENE_FILE: File does not exist: " << TerminalText(s)
                << " (nor in the samples folder " << SamplesFolder().string() << ")\n"
                << "Run with --help for more information." << std::endl;
            return 2;
        }
        if (found->inSamplesFolder && !a.quiet)
            err << "play: " << TerminalText(s) << " is not in the current folder; using "
                << found->path.string() << std::endl;
        o.scenes.push_back(found->path);
    }
    if (!a.script.empty()) {
        // Only reading fails here. A script that reads well but has a bad line comes back from
        // RunPlay with scriptFault set.
        try {
            o.script = ReadScriptOption(a.script);
        } catch (const std::exception& e) {
            err << "xpromo: error: cannot read the script: " << e.what() << std::endl;
            return 2;
        }
    }
    if (a.until >= 0)
        o.until = a.until;
    if (!a.seed.empty())
        o.seed = ParseSeed(a.seed);
    if (!a.now.empty())
        o.now = a.now;
    // Made absolute now, so the folder no longer depends on the current directory.
    if (!a.data.empty())
        o.dataFolder = std::filesystem::absolute(a.data);
    o.android = a.platform == "android";
    // --quiet prints the final values only: nothing shows the records.
    o.keepRecords = !a.quiet || a.json || !a.jsonFile.empty();
    ParseScreen(a.screen, o.screenWidth, o.screenHeight);

    // Installed after the script is read, so Ctrl-C while waiting on standard input still ends the
    // process in the usual way. The scope lasts until this function returns, so a first signal
    // during report writing only sets the flag.
    const InterruptScope interrupt;
    o.interrupt = &interrupt.Received();
    const PlayResult result = RunPlay(o);
    // Without a run there is no report to print, even for --json: the reason goes to `err` alone.
    if (!result.ran) {
        err << "xpromo: " << (result.scriptFault ? "bad script: " : "error: ")
            << TerminalText(result.failure) << std::endl;
        return result.exitStatus;
    }
    if (a.json)
        out << JsonText(result.report, 2) << std::endl;
    else
        PrintPlayReport(result, a.quiet, out);
    // Written for failed and interrupted runs too. If the write fails, 1 replaces the run's
    // status, and the run's own failure text is not printed.
    if (!a.jsonFile.empty()) {
        try {
            host::WriteFileAtomic(a.jsonFile, JsonText(result.report, 2) + "\n");
        } catch (const std::exception& e) {
            err << "xpromo: error: cannot write --json-file: " << e.what() << std::endl;
            return 1;
        }
    }
    // A run that took place can still have failed, through an expectation or a signal; the reason
    // follows the full report.
    if (result.exitStatus != 0)
        err << "xpromo: " << TerminalText(result.failure) << std::endl;
    return result.exitStatus;
}

}  // namespace xpromo::app
