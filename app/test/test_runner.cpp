// `xpromo test`: one `xpromo play` child a file, up to `jobs` at a time, read back from its
// JSON report.
#include "app/test/test_runner.h"

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/common/bounded_file.h"
#include "app/common/child_process.h"
#include "app/test/test_file.h"
#include "xpromo/host/storage/temp_folder.h"

namespace xpromo::app {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Works as a single-threaded loop that starts children, polls them and sleeps briefly between
// rounds. RunTestFiles reads each file's header, builds a command line from it and keeps the child
// in a list of Running entries until it exits or runs out of time. Collect then turns the files in
// that run's folder into a TestFileResult. Entries carry an index into the results, so runs may
// finish in any order while callers still hear of them in file order.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Reading never throws: a failed read gives a note in place of the text. For the JSON report that
// note does not parse, so the run counts as one without a report.
std::string ReadOutput(const fs::path& path) {
    try {
        return ReadBoundedFile(path, MaxContentBytes());
    } catch (const std::exception& e) {
        return fmt::format("(output not kept: {})", e.what());
    }
}

// The index picks the slot in both results and finished, since an entry's place in the running
// list shifts as others are erased.
struct Running {
    std::size_t index;
    fs::path folder;  // the run's own temporary folder
    std::unique_ptr<ChildProcess> child;
    Clock::time_point started;
};

// What a finished child leaves: its exit status, its JSON report and its output.
void Collect(TestFileResult& r, int status, const fs::path& folder) {
    r.report = ReadOutput(folder / "out.txt");
    r.errors = ReadOutput(folder / "err.txt");
    const fs::path jsonFile = folder / "report.json";
    std::error_code ec;
    nlohmann::json report;
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so falls through to the problem branch below.
    if (fs::exists(jsonFile, ec))
        report = nlohmann::json::parse(ReadOutput(jsonFile), nullptr, false);
    // Status alone does not decide: 0 or 1 counts as a verdict only together with a report that
    // lists expectations. A status of 0 without one ends as an Error.
    if ((status == 0 || status == 1) && report.is_object() && report.contains("expectations")) {
        for (const auto& e : report["expectations"]) {
            r.expectations.push_back(ExpectResult{
                e.value("line", std::int64_t{0}), e.value("text", ""), e.value("ok", false),
                e.value("t", 0.0), e.value("actual", nlohmann::json())});
        }
        r.outcome = status == 0 ? TestFileResult::Outcome::Passed : TestFileResult::Outcome::Failed;
        return;
    }
    // The run did not take place: a bad script, an unreadable scene, a crash.
    std::string why = r.errors;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
        why.pop_back();
    // Drops the command's own 8-character prefix, so "xpromo: no such scene" becomes "no such
    // scene".
    if (why.rfind("xpromo: ", 0) == 0)
        why.erase(0, 8);
    // Statuses above 128 are read as 128 plus the signal number: 139 gives "signal 11". That is a
    // Failed run, while other statuses here are Errors.
    if (status > 128) {
        r.outcome = TestFileResult::Outcome::Failed;
        r.problem = fmt::format("the run ended on signal {}{}", status - 128,
                                why.empty() ? "" : ": " + why);
    } else {
        r.outcome = TestFileResult::Outcome::Error;
        r.problem = why.empty() ? fmt::format("play exited with {}", status) : why;
    }
}

}  // namespace

std::vector<TestFileResult> RunTestFiles(const TestRunOptions& options,
                                         const std::function<void(const TestFileResult&)>& done) {
    // Sized once up front, so the references taken into it below stay valid throughout.
    std::vector<TestFileResult> results(options.files.size());
    std::vector<bool> finished(options.files.size(), false);
    std::size_t reported = 0;
    // Passes on the finished results at the front and stops at the first gap. If files 0 and 2 are
    // done but 1 still runs, only 0 is reported; 2 follows once 1 is done.
    auto report = [&] {
        while (reported < results.size() && finished[reported]) {
            if (done)
                done(results[reported]);
            ++reported;
        }
    };
    const fs::path program = options.program.empty() ? SelfExecutable() : options.program;
    // Declared before the running list, so it is destroyed after it and the folder outlives the
    // child handles, also when an exception leaves the function.
    host::TempFolder temp("xpromo-test-run");  // every run's files, removed at the end
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        results[i].file = options.files[i];
        waiting.push_back(i);
    }
    std::vector<Running> running;
    // At least one job: with a limit of 0 nothing would ever start and the outer loop would not
    // end.
    const std::size_t jobs = static_cast<std::size_t>(std::max(1, options.jobs));
    while (!waiting.empty() || !running.empty()) {
        while (!waiting.empty() && running.size() < jobs) {
            const std::size_t i = waiting.front();
            waiting.pop_front();
            TestFileResult& r = results[i];
            try {
                const TestFile file = ReadTestFile(options.files[i]);
                // Named by index, as files from different folders may share a name.
                const fs::path folder = temp.Path() / std::to_string(i);
                fs::create_directories(folder);
                ChildLaunch launch;
                launch.argv = {program.string(), "play"};
                for (const auto& scene : file.scenes)
                    launch.argv.push_back(scene.string());
                launch.argv.push_back("--script");
                launch.argv.push_back(fs::absolute(file.path).string());
                for (const auto& o : file.options)
                    launch.argv.push_back(o);
                launch.argv.push_back("--json-file");
                launch.argv.push_back((folder / "report.json").string());
                launch.env = file.env;
                launch.folder = fs::absolute(file.path).parent_path();
                // Output goes to files, so nobody has to drain a pipe while the child runs, and
                // the text can still be read after a kill.
                launch.stdoutFile = folder / "out.txt";
                launch.stderrFile = folder / "err.txt";
                running.push_back(
                    Running{i, folder, std::make_unique<ChildProcess>(launch), Clock::now()});
            } catch (const std::exception& e) {
                r.outcome = TestFileResult::Outcome::Error;
                r.problem = e.what();
                // A file that could not be started counts as finished, or report would stop at it
                // and hold back those after it.
                finished[i] = true;
            }
        }
        report();
        for (auto it = running.begin(); it != running.end();) {
            TestFileResult& r = results[it->index];
            const double seconds =
                std::chrono::duration<double>(Clock::now() - it->started).count();
            std::optional<int> status = it->child->Poll();
            // The poll comes first, so a child that has already exited is collected normally even
            // when it is past the limit.
            if (!status && seconds > options.timeoutSeconds) {
                it->child->Kill();
                r.outcome = TestFileResult::Outcome::Failed;
                r.problem = fmt::format("timed out after {} s", options.timeoutSeconds);
                r.report = ReadOutput(it->folder / "out.txt");
                r.errors = ReadOutput(it->folder / "err.txt");
            } else if (status) {
                Collect(r, *status, it->folder);
            } else {
                ++it;
                continue;
            }
            r.seconds = seconds;
            finished[it->index] = true;
            // Erasing yields the next entry, which is why only the branch for a child still
            // running advances the iterator.
            it = running.erase(it);
        }
        report();
        if (!running.empty())
            std::this_thread::sleep_for(kPollInterval);
    }
    return results;
}

}  // namespace xpromo::app
