// Expectations in a play script: checking them against the engine, the log and the SDK
// journal at their time or until their deadline, and their results.
#include "app/play/expect/expectations.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/play/expect/expectation_entry.h"
#include "xpromo/host/services/services.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// Lists in a failure's `actual` keep their last entries only, so that a line stays readable.
constexpr std::size_t kActualListLimit = 10;

// With 12 entries the first two go and the ten newest stay, in order.
json LastOf(std::vector<json> list) {
    if (list.size() > kActualListLimit)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kActualListLimit));
    return json(std::move(list));
}

// The tolerance is inclusive and applies to each element by itself, not to a distance over the
// whole array. With 1.5 and 0.01, 1.505 passes and 1.52 fails. Arrays of different lengths never
// match.
bool Near(const json& actual, const json& expected, double tolerance) {
    if (expected.is_number()) {
        return actual.is_number() &&
               std::fabs(actual.get<double>() - expected.get<double>()) <= tolerance;
    }
    if (!actual.is_array() || actual.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!Near(actual[i], expected[i], tolerance))
            return false;
    }
    return true;
}

// Equality is that of the JSON library, which compares integers and floats by value, so 1 equals
// 1.0. An actual value that is not a number fails all four ordering operators, >= as well as <.
// The last return serves >= by elimination, which relies on Add admitting no other operator: a new
// one needs its own branch above it.
bool Compare(const json& actual, const std::string& op, const json& expected, double tolerance) {
    if (op == "==")
        return actual == expected;
    if (op == "!=")
        return actual != expected;
    if (op == "~=")
        return Near(actual, expected, tolerance);
    if (!actual.is_number())
        return false;
    const double a = actual.get<double>();
    const double e = expected.get<double>();
    if (op == "<")
        return a < e;
    if (op == "<=")
        return a <= e;
    if (op == ">")
        return a > e;
    return a >= e;
}

}  // namespace

std::string ExpectResult::Describe() const {
    if (ok)
        return fmt::format("expect ok: line {}: {}", line, text);
    return fmt::format("expect FAILED: line {}: {}, was {} (at {:.3f})", line, text, actual.dump(),
                       t);
}

Expectations::Expectations() = default;
Expectations::~Expectations() = default;

namespace {

// Lists the SDK's calls whatever their name, so that a failure shows what was called in place of
// the expected call.
json SdkCalls(const std::vector<host::JournalRecord>& records, std::size_t from,
              const std::string& sdk) {
    std::vector<json> calls;
    for (std::size_t i = from; i < records.size(); ++i) {
        if (records[i].sdk == sdk)
            calls.push_back(records[i].call + " " + records[i].args.dump());
    }
    return LastOf(std::move(calls));
}

// The first record at or after `from` that matches, or records.size().
std::size_t FindCall(const std::vector<host::JournalRecord>& records, std::size_t from,
                     const std::string& sdk, const std::string& call,
                     const std::optional<json>& args) {
    for (std::size_t i = from; i < records.size(); ++i) {
        const auto& r = records[i];
        if (r.sdk == sdk && r.call == call && (!args || json(r.args) == *args))
            return i;
    }
    return records.size();
}

}  // namespace
// Sdk lines consume the journal in order through journalCursor_. With records A, B, A and two
// lines expecting A, the first matches index 0 and moves the cursor to 1; the second finds index 2
// and moves it to 3. An sdk line is decided right here unless it may still wait. Other kinds are
// evaluated by Observe.
void Expectations::Start(std::size_t handle, host::Engine& engine) {
    Entry& e = *entries_.at(handle);
    if (e.kind == ExpectKind::Sdk || e.kind == ExpectKind::NoSdk) {
        const auto records = engine.Journal().Records();
        const std::size_t at = FindCall(records, journalCursor_, e.sdk, e.call, e.args);
        const bool found = at < records.size();
        json actual = found ? json(records[at].call + " " + records[at].args.dump())
                            : SdkCalls(records, journalCursor_, e.sdk);
        if (e.kind == ExpectKind::NoSdk) {
            // Whether it holds or not, a `no sdk` line uses up all the records so far, and later
            // sdk lines see only newer calls.
            journalCursor_ = records.size();
            return Decide(e, !found, engine.Now(), actual);
        }
        if (found || !e.within) {
            // A miss without `within` also moves the cursor to the end, so the next sdk line does
            // not look at these calls again.
            journalCursor_ = found ? at + 1 : records.size();
            return Decide(e, found, engine.Now(), actual);
        }
        // A watching sdk line looks from here; once it matches, later lines look past it.
        e.cursor = journalCursor_;
    }
    e.watching = true;
    // Without `within` the deadline is the present moment. Observe still evaluates the entry,
    // because it gives up only when the time is past the deadline.
    e.deadline = engine.Now() + e.within.value_or(0);
    Observe(engine);
    // This must follow Observe, which has filled lastActual with what the failure reports.
    if (!e.result && !e.within) {
        e.watching = false;
        Decide(e, false, engine.Now(), e.lastActual);
    }
}

// One pass over the watching entries in script order. The log and the journal are fetched when an
// entry first needs them and then shared by the rest of the pass.
void Expectations::Observe(host::Engine& engine) {
    const double now = engine.Now();
    std::optional<std::vector<host::LogRecord>> log;
    std::optional<std::vector<host::JournalRecord>> journal;
    for (auto& entry : entries_) {
        Entry& e = *entry;
        if (!e.watching || e.result)
            continue;
        // The test is strict, so a pass exactly at the deadline still counts. With a deadline of
        // 2.0 and a pass at 2.1, the failure is dated 2.0 and carries the value seen by the last
        // pass that was in time.
        if (now > e.deadline) {
            e.watching = false;
            Decide(e, false, e.deadline, e.lastActual);
            continue;
        }
        bool ok = false;
        json actual;
        switch (e.kind) {
            case ExpectKind::Field: {
                auto value = ReadMember(engine, e.member);
                actual = value ? *value : json("(no such target)");
                // A missing target fails under every operator, != included.
                ok = value && Compare(*value, e.op, e.value, e.tolerance);
                break;
            }
            case ExpectKind::Sdk: {
                if (!journal)
                    journal = engine.Journal().Records();
                const std::size_t at = FindCall(*journal, e.cursor, e.sdk, e.call, e.args);
                ok = at < journal->size();
                actual = ok ? json((*journal)[at].call + " " + (*journal)[at].args.dump())
                            : SdkCalls(*journal, e.cursor, e.sdk);
                // Several watching lines may match out of order. If one matches record 5 and
                // another then matches record 3, the cursor stays at 6, so records already passed
                // are not offered again.
                if (ok)
                    journalCursor_ = std::max(journalCursor_, at + 1);
                break;
            }
            case ExpectKind::Log:
            case ExpectKind::NoErrors: {
                if (!log)
                    log = engine.Captured().Records();
                const auto level =
                    e.kind == ExpectKind::NoErrors ? platform::LogLevel::Error : e.level;
                std::vector<json> texts;
                // The scan covers all the records kept, so a text logged before the line's time
                // counts as well. It goes on after a match, which makes `actual` the latest
                // matching text.
                for (const auto& r : *log) {
                    if (r.level != level)
                        continue;
                    texts.push_back(r.text);
                    if (e.kind == ExpectKind::Log &&
                        (e.substring ? r.text.find(e.logText) != std::string::npos
                                     : r.text == e.logText)) {
                        ok = true;
                        actual = r.text;
                    }
                }
                if (e.kind == ExpectKind::NoErrors) {
                    ok = texts.empty();
                    actual = LastOf(std::move(texts));
                } else if (!ok) {
                    actual = LastOf(std::move(texts));
                }
                break;
            }
            case ExpectKind::Gui: {
                std::vector<json> labels;
                for (const auto& b : engine.ActiveGui().Drawn()) {
                    ok = ok || b.label == e.label;
                    labels.push_back(b.label);
                }
                actual = ok ? json(e.label) : json(std::move(labels));
                break;
            }
            case ExpectKind::Scene:
                actual = engine.Scenes().ActiveSceneIndex();
                ok = actual == e.scene;
                break;
            // Start decides these at once and never marks them as watching; the case only
            // completes the switch.
            case ExpectKind::NoSdk:
                break;
        }
        // Saved before the verdict, because a later pass may find the deadline over and must
        // report this value.
        e.lastActual = actual;
        if (ok) {
            e.watching = false;
            Decide(e, true, now, std::move(actual));
        }
    }
}

// The last Observe gives watching entries a final look at the end state before they fail. An entry
// that is neither decided nor watching was never started.
void Expectations::Finish(host::Engine& engine) {
    Observe(engine);
    for (auto& entry : entries_) {
        Entry& e = *entry;
        if (e.result)
            continue;
        if (e.watching) {
            e.watching = false;
            // With a deadline of 10 and a run that ended at 8, the failure is dated 8.
            Decide(e, false, std::min(e.deadline, engine.Now()), e.lastActual);
        } else {
            Decide(e, false, engine.Now(),
                   fmt::format("not reached: the run ended at {:.3f}", engine.Now()));
        }
    }
}

// The result is stored before the listener hears of it. The listener is called from inside the
// loops over entries_ in Observe and Finish, so it must not add expectations.
void Expectations::Decide(Entry& e, bool ok, double t, json actual) {
    e.result = ExpectResult{e.line.number, e.text, ok, t, std::move(actual)};
    if (listener_)
        listener_(*e.result);
}

std::optional<double> Expectations::OpenDeadline() const {
    std::optional<double> latest;
    for (const auto& e : entries_) {
        // Deadlines 3 and 5 give 5; value_or starts the maximum from the first open entry.
        if (e->watching && !e->result)
            latest = std::max(latest.value_or(e->deadline), e->deadline);
    }
    return latest;
}

bool Expectations::Empty() const {
    return entries_.empty();
}

// Undecided entries do not count as failed, so this and AllOk give the final verdict only after
// Finish.
int Expectations::Failed() const {
    int failed = 0;
    for (const auto& e : entries_)
        failed += e->result && !e->result->ok ? 1 : 0;
    return failed;
}

bool Expectations::AllOk() const {
    return Failed() == 0;
}

std::vector<ExpectResult> Expectations::Results() const {
    std::vector<ExpectResult> out;
    for (const auto& e : entries_) {
        if (e->result)
            out.push_back(*e->result);
    }
    return out;
}

void Expectations::OnDecided(std::function<void(const ExpectResult&)> listener) {
    listener_ = std::move(listener);
}

// The ordered type keeps the keys in the order written here.
nlohmann::ordered_json ExpectationsJson(const std::vector<ExpectResult>& results) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : results) {
        list.push_back({{"line", r.line},
                        {"text", r.text},
                        {"ok", r.ok},
                        {"t", r.t},
                        {"actual", nlohmann::ordered_json(r.actual)}});
    }
    return list;
}

}  // namespace xpromo::app
