#pragma once
// The `classes` and `schema` subcommands.
#include <CLI/CLI.hpp>
#include <ostream>

namespace xpromo::app {

struct ReferenceArgs {
    CLI::App* classes = nullptr;
    CLI::App* schema = nullptr;
    bool json = false;
};

void AddReference(CLI::App& root, ReferenceArgs& args);
// Runs whichever of the two was given; returns its exit status, or -1 when neither was.
int RunReference(const ReferenceArgs& args, std::ostream& out);

}  // namespace xpromo::app
