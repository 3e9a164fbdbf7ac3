// The `test` subcommand: finds the .play files, runs them, prints a line a file and writes
// JUnit XML.
#include "app/test/test_cli.h"

#include <optional>
#include <thread>

#include "app/common/samples.h"
#include "app/common/terminal_text.h"
#include "app/test/junit.h"
#include "app/test/test_file.h"
#include "app/test/test_runner.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

// Adds the `test` subcommand and carries it out. AddTest binds the command line to a TestArgs that
// must outlive parsing; RunTestCommand then resolves the paths, finds the test files and hands
// them to RunTestFiles. Each result reaches the console through a callback, while the complete
// list returned at the end feeds JUnitXml. Paths that cannot be searched and an XML file that
// cannot be written are reported on `err` and end with status 2.
const char* const kTestFooter = R"(
A test file is a play script (.play) with expectations (see `xpromo play --help`), whose first
lines may say what play's options would:
  #! scenes: ads.json             the build's scene list, relative to the file
  #! options: --seed 3 --platform android --now 2026-03-29T01:30:00
  #! env: TZ=Europe/Berlin
Each file runs in a play run of its own process (its own engine, its environment), in the
file's folder, several at a time. One line a file: "ok FILE" or "FAILED FILE" with the failed
expectations, then "N passed, N failed".
Exit status: 0 when every file passed, 1 when any failed, 2 for bad usage or a file that could
not be read or run (a bad header or script, a missing scene).)";

// A path given on the command line as the path that is searched: as given, or below the
// samples folder ("samples/tests" from any folder), said on `err`.
fs::path TestPath(const std::string& given, std::ostream& err) {
    const std::optional<FoundSample> found = FindSample(given);
    if (!found)
        return fs::path(given);  // FindTestFiles names it
    // Without this note the user could not tell that a path other than the one typed is being
    // searched.
    if (found->inSamplesFolder) {
        err << "test: " << TerminalText(given) << " is not in the current folder; using "
            << found->path.string() << std::endl;
    }
    return found->path;
}

}  // namespace

// Absent options leave the presets in `a` untouched. The range check refuses 0 for --jobs, so
// a.jobs == 0 can only mean that the option was not given.
CLI::App* AddTest(CLI::App& root, TestArgs& a) {
    CLI::App* test = root.add_subcommand("test", "Run scene tests (.play files) and report them");
    test->footer(kTestFooter);
    test->add_option("PATH", a.paths,
                     "Test files or folders, searched recursively (default: the current folder)");
    test->add_option("--junit", a.junit, "Write JUnit XML to this file");
    test->add_option("-j,--jobs", a.jobs, "Files run at a time (default: the number of cores)")
        ->check(CLI::Range(1, 1024));
    test->add_option("--timeout", a.timeout, "Seconds one file may take")
        ->check(CLI::Range(1.0, 86400.0))
        ->capture_default_str();
    return test;
}

int RunTestCommand(TestArgs& a, std::ostream& out, std::ostream& err) {
    std::vector<fs::path> paths;
    for (const auto& p : a.paths)
        paths.push_back(TestPath(p, err));
    if (paths.empty())
        paths.push_back(".");
    TestRunOptions options;
    // A missing path or an unsearchable folder surfaces here, before any test has run.
    try {
        options.files = FindTestFiles(paths);
    } catch (const std::exception& e) {
        err << "xpromo: error: " << e.what() << std::endl;
        return 2;
    }
    // A folder without .play files does not make FindTestFiles throw. Unless it is caught here,
    // such a run could print "0 passed, 0 failed" and exit with 0.
    if (options.files.empty()) {
        err << "xpromo: error: no .play files found" << std::endl;
        return 2;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one job.
    options.jobs =
        a.jobs > 0 ? a.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    options.timeoutSeconds = a.timeout;
    int passed = 0, failed = 0;
    bool unreadable = false;
    const auto results = RunTestFiles(options, [&](const TestFileResult& r) {
        const std::string name = r.file.generic_string();
        if (r.outcome == TestFileResult::Outcome::Passed) {
            ++passed;
            out << "ok " << name << "\n";
        } else {
            ++failed;
            // An Error outcome counts as failed in the summary too; the flag keeps it apart for
            // the exit status.
            unreadable = unreadable || r.outcome == TestFileResult::Outcome::Error;
            out << "FAILED " << name << "\n";
            for (const auto& e : r.expectations) {
                if (!e.ok)
                    out << "  " << e.Describe() << "\n";
            }
            if (!r.problem.empty())
                out << "  " << r.problem << "\n";
        }
        // Flushed after each file, so progress shows at once even when the output goes to a pipe.
        out.flush();
    });
    out << passed << " passed, " << failed << " failed" << std::endl;
    // Written after the summary, so the console result stands even if this fails; the failure
    // still makes the status 2 when every test passed.
    if (!a.junit.empty()) {
        try {
            host::WriteFileAtomic(a.junit, JUnitXml(results));
        } catch (const std::exception& e) {
            err << "xpromo: error: cannot write " << a.junit << ": " << e.what() << std::endl;
            return 2;
        }
    }
    // Errors outrank plain failures: one unreadable file among three failed ones gives 2, not 1.
    if (unreadable)
        return 2;
    return failed > 0 ? 1 : 0;
}

}  // namespace xpromo::app
