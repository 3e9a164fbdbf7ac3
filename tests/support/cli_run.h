#pragma once
// Runs the command in-process, as `xpromo ARGS...`, and keeps what it printed.
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace xpromo::apptest {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun RunXpromo(std::vector<std::string> args) {
    args.insert(args.begin(), "xpromo");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    CliRun r;
    r.status = app::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace xpromo::apptest
