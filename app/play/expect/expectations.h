#pragma once
// Expectations in a play script: `expect` lines read with the script, checked at their time or,
// with `within S`, after every frame or event up to S seconds later, and their results.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/play/play_script.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/registry.h"

namespace xpromo::app {

// One expectation's outcome, as the report gives it.
struct ExpectResult {
    int line = 0;
    std::string text;  // as written after `expect`
    bool ok = false;
    double t = 0;                  // when it was decided
    nlohmann::json actual;         // what was found then
    std::string Describe() const;  // "expect ok: line 3: ..." / "expect FAILED: line 3: ..."
};

// What an expectation may name beside the scenes' classes: the SDK words of the run.
struct ExpectContext {
    const platform::Registry& registry;
    std::vector<std::string> sdks;  // "ads", "marketing", "android"
};

class Expectation;

// The expectations of one run, in script order. The runner calls Start when a line's time has
// come, Observe after every item the engine runs, and Finish once at the end.
class Expectations {
public:
    Expectations();
    ~Expectations();

    // Reads an `expect` line (its fields after the command). Throws ScriptError naming the line.
    // Returns the handle Start takes.
    std::size_t Add(const ScriptLine& line, const ExpectContext& context);
    // Checks the expectation now; one with `within` that does not hold yet keeps watching.
    void Start(std::size_t handle, host::Engine& engine);
    // Re-checks the watching ones; those whose time is up fail at their deadline.
    void Observe(host::Engine& engine);
    // Decides every expectation still open: watching ones fail at the end of the run, lines
    // the run never reached fail as not reached.
    void Finish(host::Engine& engine);

    // The latest deadline of the `within` expectations still watching; nullopt when none is.
    std::optional<double> OpenDeadline() const;
    bool Empty() const;
    bool AllOk() const;
    int Failed() const;
    // Results in script order, once Finish ran.
    std::vector<ExpectResult> Results() const;
    // Called with each result as it is decided (the text report's line).
    void OnDecided(std::function<void(const ExpectResult&)> listener);

private:
    struct Entry;  // app/play/expect/expectation_entry.h
    void Decide(Entry& entry, bool ok, double t, nlohmann::json actual);
    std::vector<std::unique_ptr<Entry>> entries_;
    std::function<void(const ExpectResult&)> listener_;
    // The journal's position after the last `expect sdk` match: the next line looks past it.
    std::size_t journalCursor_ = 0;
};

// The expectations list of the --json report.
nlohmann::ordered_json ExpectationsJson(const std::vector<ExpectResult>& results);

}  // namespace xpromo::app
