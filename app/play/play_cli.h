#pragma once
// The `play` subcommand's options and run.
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/play/play.h"

namespace xpromo::app {

struct PlayArgs {
    PlayOptions options;
    std::vector<std::string> scenes;
    std::string script;  // a file, or "-" for stdin
    std::string screen = "1080x1920";
    std::string platform = "desktop";
    double until = -1;
    long long seed = -1;
    std::string now;
    std::string data;
    bool json = false;
    std::string jsonFile;  // --json-file
    bool quiet = false;
};

CLI::App* AddPlay(CLI::App& root, PlayArgs& args);
// The text of --script: the file, or standard input for "-". Throws std::runtime_error when it
// cannot be read.
std::string ReadScriptOption(const std::string& given);
int RunPlayCommand(PlayArgs& args, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
