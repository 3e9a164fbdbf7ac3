#pragma once
// The `test` subcommand's options and run.
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace xpromo::app {

struct TestArgs {
    std::vector<std::string> paths;
    std::string junit;
    int jobs = 0;  // 0: the number of cores
    double timeout = 600;
};

CLI::App* AddTest(CLI::App& root, TestArgs& args);
int RunTestCommand(TestArgs& args, std::ostream& out, std::ostream& err);

}  // namespace xpromo::app
