#pragma once
// The `console` subcommand's options and run.
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/console/console.h"
#include "app/play/play_cli.h"

namespace xpromo::app {

struct ConsoleArgs {
    ConsoleOptions options;
    PlayArgs play;  // the headless run's options, read as play reads them
    float zoom = 1.0f;
    bool headless = false;
    std::string screenshot;
};

CLI::App* AddConsole(CLI::App& root, ConsoleArgs& args);
int RunConsoleCommand(ConsoleArgs& args, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
