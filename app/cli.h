#pragma once
// The `xpromo` command line: subcommands board, serve, check and play.
#include <ostream>

namespace xpromo::app {

// Parses and runs one command. Returns the exit status: for `board` the pass outcome (0 Shown,
// 3 Given up, 4 Stalled, 5 Timed out), 2 for bad usage, 1 for any other failure.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
