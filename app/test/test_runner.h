#pragma once
// `xpromo test`: runs scene test files, each in a play run of its own process (its own engine,
// its own environment), several at a time, and collects their results.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/play/expect/expectations.h"

namespace xpromo::app {

struct TestRunOptions {
    std::vector<std::filesystem::path> files;
    int jobs = 1;                   // runs at a time
    double timeoutSeconds = 600;    // a run that takes longer is killed and fails
    std::filesystem::path program;  // the xpromo binary that plays a file; empty: this one
};

struct TestFileResult {
    enum class Outcome { Passed, Failed, Error };
    std::filesystem::path file;
    Outcome outcome = Outcome::Error;
    std::vector<ExpectResult> expectations;
    std::string problem;  // why the file did not run (Error) or ended early (Failed)
    std::string report;   // the play run's text report
    std::string errors;   // what it printed on stderr
    double seconds = 0;
};

// Runs every file; `done` is called on this thread with each result as it comes in, in the
// order of the files. Never throws for a bad file: that file is an Error.
std::vector<TestFileResult> RunTestFiles(const TestRunOptions& options,
                                         const std::function<void(const TestFileResult&)>& done);

}  // namespace xpromo::app
