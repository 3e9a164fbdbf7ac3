#include "app/play/play_cli.h"

#include <iostream>
#include <sstream>

#include "app/board/data_folder.h"
#include "app/common/bounded_file.h"
#include "app/common/samples.h"
#include "app/common/screen_size.h"
#include "app/common/terminal_text.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace {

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
or a bad script.)";

}  // namespace

std::string ReadScriptOption(const std::string& given) {
    if (given == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    return ReadBoundedFile(given, MaxContentBytes());
}

CLI::App* AddPlay(CLI::App& root, PlayArgs& a) {
    CLI::App* play =
        root.add_subcommand("play", "Run scenes on virtual time with a script of calls and events");
    play->footer(kPlayFooter);
    play->add_option("SCENE_FILE", a.scenes,
                     "The build's scene list; the first loads first. A relative path that does "
                     "not exist here is looked for in the samples folder")
        ->required();
    play->add_option("--script", a.script, "Script file, or - for standard input");
    play->add_option("--until", a.until,
                     "Seconds to run (default: one second after the last line, and on until "
                     "every `within` is decided)")
        ->check(CLI::Range(0.0, 86400.0 * 366));
    play->add_option("--fps", a.options.fps, "Frames a second")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    play->add_option("--seed", a.seed, "Seed of the random source (default: chosen, reported)")
        ->check(CLI::Range(0LL, 9223372036854775807LL));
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
        try {
            o.script = ReadScriptOption(a.script);
        } catch (const std::exception& e) {
            err << "xpromo: error: cannot read the script: " << e.what() << std::endl;
            return 2;
        }
    }
    if (a.until >= 0)
        o.until = a.until;
    if (a.seed >= 0)
        o.seed = static_cast<std::uint64_t>(a.seed);
    if (!a.now.empty())
        o.now = a.now;
    if (!a.data.empty())
        o.dataFolder = std::filesystem::absolute(a.data);
    o.android = a.platform == "android";
    ParseScreen(a.screen, o.screenWidth, o.screenHeight);

    const PlayResult result = RunPlay(o);
    if (!result.ran) {
        err << "xpromo: " << (result.exitStatus == 2 ? "bad script: " : "error: ") << result.failure
            << std::endl;
        return result.exitStatus;
    }
    if (a.json)
        out << result.report.dump(2) << std::endl;
    else
        PrintPlayReport(result, a.quiet, out);
    if (!a.jsonFile.empty()) {
        try {
            host::WriteFileAtomic(a.jsonFile, result.report.dump(2) + "\n");
        } catch (const std::exception& e) {
            err << "xpromo: error: cannot write --json-file: " << e.what() << std::endl;
            return 1;
        }
    }
    if (result.exitStatus != 0)
        err << "xpromo: " << result.failure << std::endl;
    return result.exitStatus;
}

}  // namespace xpromo::app
