#pragma once
// The `board` subcommand's options and run.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/board/board_pass.h"

namespace xpromo::app {

struct BoardArgs {
    BoardPassOptions pass;
    std::string screen = "1080x1920";
    std::string data;
    std::optional<std::uint64_t> seed;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
};

// Notes on which sample a relative path was found as go to `notes`.
void AddBoard(CLI::App& root, BoardArgs& args, std::ostream& notes);
// Runs the pass and prints its outcome; returns the exit status (2 for a --tap no slot takes).
int RunBoard(BoardArgs& args, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
