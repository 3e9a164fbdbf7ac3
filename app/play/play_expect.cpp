// Expectations in a play script: reading `expect` lines, checking them against the engine, the
// log and the SDK journal, and their results.
#include "app/play/play_expect.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/play/play_targets.h"
#include "xpromo/host/services/services.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// Lists in a failure's `actual` keep their last entries only, so that a line stays readable.
constexpr std::size_t kActualListLimit = 10;

// The kind decides which fields of an Entry are used. NoSdk is settled in Start and is never
// watched; the others can be checked by Observe.
enum class Kind { Field, Sdk, NoSdk, Log, NoErrors, Gui, Scene };

// A field as the script would write it again: quoted when it has spaces, quotes or is empty.
std::string Written(const ScriptField& field) {
    if (!field)
        return "null";
    const std::string& s = *field;
    if (!s.empty() && (s[0] == '[' || s[0] == '{'))
        return s;  // a JSON field, read back whole
    // The text "null" must be quoted, or it would read back as an absent field, and a bare # would
    // start a comment.
    const bool plain =
        !s.empty() && s != "null" && s.find_first_of(" \t\"\\#") == std::string::npos;
    if (plain)
        return s;
    std::string out = "\"";
    for (char c : s) {
        // The text say "hi" comes out as "say \"hi\"".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Drops from the front: of 12 entries the first 2 go and the latest 10 stay.
json LastOf(std::vector<json> list) {
    if (list.size() > kActualListLimit)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kActualListLimit));
    return json(std::move(list));
}

// True for one number or a flat, non-empty array of numbers. Nested arrays do not count.
bool IsNumbers(const json& v) {
    if (v.is_number())
        return true;
    if (!v.is_array() || v.empty())
        return false;
    return std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); });
}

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

// == and != work on whole JSON values, and nlohmann compares numbers by value, so 3 equals 3.0.
// The ordering operators are false when the actual value is not a number; that the expected one is
// a number was checked in Add, so reading it as a double cannot throw.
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
    // Add admits seven operators, so what is left here is >=.
    return a >= e;
}

// Reads any finite number from 0 up; it also serves for tolerances and scene numbers.
double Seconds(const ScriptField& field, const ScriptLine& line, const char* what) {
    if (field) {
        // stod stops at the first character it cannot use, so the length test refuses "1.5s",
        // where 3 of 4 characters were read. Its exceptions for no number or an overflow fall
        // through to the same script error.
        try {
            std::size_t used = 0;
            const double v = std::stod(*field, &used);
            if (used == field->size() && std::isfinite(v) && v >= 0)
                return v;
        } catch (const std::exception&) {
        }
    }
    throw ScriptError(line.number, fmt::format("{} must be a number, 0 or more, not '{}'", what,
                                               field.value_or("null")));
}

json ParseJson(const ScriptField& field, const ScriptLine& line, const char* what) {
    if (!field)
        throw ScriptError(line.number, fmt::format("{} must be JSON, not null", what));
    // Parsing with exceptions off yields a discarded value, which lets the error carry the
    // script's line number.
    json v = json::parse(*field, nullptr, false);
    if (v.is_discarded()) {
        throw ScriptError(line.number, fmt::format("{} '{}' is not JSON (a text is written "
                                                   "\"\\\"like this\\\"\")",
                                                   what, *field));
    }
    return v;
}

// Whether a value of this JSON type can ever equal the member's value.
bool Fits(const MemberRef& member, const json& v) {
    using platform::FieldKind;
    switch (member.kind) {
        case MemberRef::Kind::SleepTimeout:
            return v.is_number();
        case MemberRef::Kind::Position:
            // The array test is needed as well, since IsNumbers also accepts a single number.
            return IsNumbers(v) && v.is_array() && v.size() == 3;
        case MemberRef::Kind::State:
            return v.is_string() || v.is_null();
        case MemberRef::Kind::Operation:
            return false;
        case MemberRef::Kind::Field:
            break;
    }
    switch (member.field->kind) {
        case FieldKind::Bool:
            return v.is_boolean();
        case FieldKind::Int:
        case FieldKind::Float:
            // An Int field accepts a fraction, so that a bound such as > 1.5 can be written.
            return v.is_number();
        case FieldKind::String:
            return v.is_string();
        case FieldKind::Object:
            return v.is_string() || v.is_null();
        case FieldKind::ObjectList:
        case FieldKind::StringList:
            return v.is_array();
        case FieldKind::Json:
            return true;
    }
    return true;
}

// Shown when `fail` is called without a reason of its own.
const char* const kUsage =
    "usage: TIME expect TARGET.FIELD OP VALUE [within S] (OP ==, !=, <, <=, >, >=, ~= VALUE "
    "TOLERANCE), expect [no] sdk SDK CALL [ARGS_JSON], expect log LEVEL [~]TEXT, expect no "
    "errors, expect gui LABEL, expect scene N";

}  // namespace

std::string ExpectResult::Describe() const {
    if (ok)
        return fmt::format("expect ok: line {}: {}", line, text);
    return fmt::format("expect FAILED: line {}: {}, was {} (at {:.3f})", line, text, actual.dump(),
                       t);
}

// One parsed line and its progress. It starts with neither `watching` nor `result`, may then be
// watching, and ends with a result. Finish uses `watching` to tell a line that ran out of time
// from one that was never started.
struct Expectations::Entry {
    ScriptLine line;
    std::string text;
    Kind kind = Kind::Field;
    // Field
    MemberRef member;
    std::string op;
    json value;
    double tolerance = 0;
    // Sdk, NoSdk
    std::string sdk, call;
    std::optional<json> args;
    // Log
    platform::LogLevel level = platform::LogLevel::Info;
    std::string logText;
    bool substring = false;
    // Gui, Scene
    std::string label;
    int scene = 0;

    std::optional<double> within;
    // Set by Start: watching until `deadline`, from journal position `cursor` for Sdk.
    bool watching = false;
    double deadline = 0;
    std::size_t cursor = 0;
    // What the latest check saw. A timed-out line reports this instead of reading the engine again
    // after its deadline.
    json lastActual;
    std::optional<ExpectResult> result;  // set once decided, never changed after
};

// Defined here, where Entry is complete, because destroying the owned entries needs the full type.
Expectations::Expectations() = default;
Expectations::~Expectations() = default;

// Parses and checks a line before the run and returns the index that Start takes. Entries are
// appended and never removed, so an index stays good. The entry is stored last, so a line that
// throws ScriptError leaves nothing behind.
std::size_t Expectations::Add(const ScriptLine& line, const ExpectContext& context) {
    auto e = std::make_unique<Entry>();
    e->line = line;
    // A copy, because `within S` and the leading `no` are cut off below so that each form can
    // count just its own fields. The text for reports is built before that and keeps the whole
    // line.
    std::vector<ScriptField> f = line.fields;
    for (std::size_t i = 0; i < f.size(); ++i)
        e->text += (i ? " " : "") + Written(f[i]);
    // Always throws. The code after each call relies on that, for example when it dereferences a
    // field that was just tested.
    auto fail = [&](const std::string& why) {
        throw ScriptError(line.number, why.empty() ? kUsage : why);
    };
    if (f.size() >= 2 && f[f.size() - 2] == "within") {
        e->within = Seconds(f.back(), line, "the time-out after within");
        f.resize(f.size() - 2);
    }
    if (f.empty() || !f[0])
        fail("");
    const std::string& first = *f[0];
    // Taken before the erase below, which shifts the fields and leaves `first` referring to a
    // different text.
    const bool negated = first == "no";
    if (negated) {
        if (e->within)
            fail("`within` waits for something to happen; `expect no ...` checks what has");
        f.erase(f.begin());
        if (f.empty() || !f[0])
            fail("");
    }
    const std::string& word = *f[0];
    if (word == "sdk") {
        e->kind = negated ? Kind::NoSdk : Kind::Sdk;
        if (f.size() < 3 || f.size() > 4 || !f[1] || !f[2])
            fail(
                fmt::format("usage: TIME expect {}sdk SDK CALL [ARGS_JSON]", negated ? "no " : ""));
        e->sdk = *f[1];
        // A misspelt SDK name is refused when the script is read; otherwise `expect no sdk` with
        // that name would pass without testing anything.
        if (std::find(context.sdks.begin(), context.sdks.end(), e->sdk) == context.sdks.end()) {
            std::string known;
            for (const auto& s : context.sdks)
                known += (known.empty() ? "" : ", ") + s;
            fail(fmt::format("'{}' is not an SDK of this run ({})", e->sdk, known));
        }
        e->call = *f[2];
        if (f.size() == 4) {
            // Without arguments the entry matches the call whatever it was given. With them, the
            // whole array must be equal.
            e->args = ParseJson(f[3], line, "the arguments");
            if (!e->args->is_array())
                fail("the arguments must be a JSON array, e.g. [1,\"unit\"]");
        }
    } else if (negated) {
        if (word != "errors" || f.size() != 1)
            fail("usage: TIME expect no errors, or TIME expect no sdk SDK CALL [ARGS_JSON]");
        e->kind = Kind::NoErrors;
    } else if (word == "log") {
        e->kind = Kind::Log;
        // A tilde standing apart, as in ~ "two words", arrives as a field of its own. Removing it
        // leaves the usual three fields.
        if (f.size() == 4 && f[2] == "~") {
            e->substring = true;
            f.erase(f.begin() + 2);
        }
        if (f.size() != 3 || !f[1] || !f[2])
            fail("usage: TIME expect log info|warning|error [~]TEXT");
        const std::string& level = *f[1];
        if (level == "info")
            e->level = platform::LogLevel::Info;
        else if (level == "warning")
            e->level = platform::LogLevel::Warning;
        else if (level == "error")
            e->level = platform::LogLevel::Error;
        else
            fail(fmt::format("'{}' is not a log level (info, warning, error)", level));
        e->logText = *f[2];
        // "~score" becomes a search for "score". A lone "~" is kept as the text itself, and after
        // a separate tilde no second one is removed, so ~ ~x looks for "~x".
        if (!e->substring && e->logText.size() > 1 && e->logText[0] == '~') {
            e->substring = true;
            e->logText.erase(0, 1);
        }
    } else if (word == "gui") {
        e->kind = Kind::Gui;
        if (f.size() != 2 || !f[1])
            fail("usage: TIME expect gui LABEL");
        e->label = *f[1];
    } else if (word == "scene") {
        e->kind = Kind::Scene;
        if (f.size() != 2)
            fail("usage: TIME expect scene N");
        const double n = Seconds(f[1], line, "the scene number");
        // Seconds has ruled out null, negative and infinite values. The whole-number test and the
        // upper bound make the cast to int below exact and free of overflow.
        if (n != std::floor(n) || n > 1e6)
            fail(fmt::format("'{}' is not a scene number", *f[1]));
        e->scene = static_cast<int>(n);
    } else {
        e->kind = Kind::Field;
        if (f.size() < 3 || f.size() > 4 || !f[1])
            fail("");
        try {
            // ParseMember reports a bad target without knowing the line, so its message is thrown
            // again as a ScriptError.
            e->member = ParseMember(word, MemberUse::Watch, context.registry);
        } catch (const std::invalid_argument& x) {
            fail(x.what());
        }
        e->op = *f[1];
        static const char* const kOps[] = {"==", "!=", "<", "<=", ">", ">=", "~="};
        if (std::find(std::begin(kOps), std::end(kOps), e->op) == std::end(kOps))
            fail(fmt::format("'{}' is not a comparison (==, !=, <, <=, >, >=, ~=)", e->op));
        // A word that is not JSON is a text, where the member holds texts: == Swap.
        if (!f[2])
            e->value = nullptr;
        else if (json::parse(*f[2], nullptr, false).is_discarded() && Fits(e->member, json(*f[2])))
            e->value = *f[2];
        else
            e->value = ParseJson(f[2], line, "the value");
        if (e->op == "~=") {
            if (f.size() != 4)
                fail("usage: TIME expect TARGET.FIELD ~= VALUE TOLERANCE, e.g. ~= 1.5 0.01");
            e->tolerance = Seconds(f[3], line, "the tolerance");
            if (!IsNumbers(e->value))
                fail("~= compares numbers, or arrays of numbers, within a tolerance");
        } else if (f.size() != 3) {
            fail("");
        } else if (e->op != "==" && e->op != "!=" && !e->value.is_number()) {
            // The ordering operators need a number here, because Compare reads the expected value
            // as a double without testing it.
            fail(fmt::format("{} compares numbers, not {}", e->op, e->value.dump()));
        }
        // Catches a comparison that could never hold, before the run starts. A text of digits is
        // caught as well: 3 parses as a number, so for a String field it must be written as
        // "\"3\"". A null is let through for every member.
        if (!Fits(e->member, e->value) && !e->value.is_null()) {
            fail(fmt::format("{} can never be {}: the value has another type", word,
                             e->value.dump()));
        }
    }
    entries_.push_back(std::move(e));
    return entries_.size() - 1;
}

namespace {

// Lists every call of that SDK from `from` on, not just those with the expected name, so that a
// failure shows what came instead.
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
    // Arguments are compared as plain json, whose objects are sorted by key, so the order of keys
    // does not matter. Array order and length do.
    for (std::size_t i = from; i < records.size(); ++i) {
        const auto& r = records[i];
        if (r.sdk == sdk && r.call == call && (!args || json(r.args) == *args))
            return i;
    }
    return records.size();
}

}  // namespace

// Runs a line when its time comes, with the index from Add. It is decided at once unless it has
// `within` and does not hold yet; then it stays watching for Observe or Finish to settle.
void Expectations::Start(std::size_t handle, host::Engine& engine) {
    Entry& e = *entries_.at(handle);
    if (e.kind == Kind::Sdk || e.kind == Kind::NoSdk) {
        const auto records = engine.Journal().Records();
        // Searching from the shared cursor keeps one record from satisfying two sdk lines in turn.
        // With calls A, B, A and the cursor at 0, the first `expect sdk` for A moves it to 1 and
        // the second finds index 2 and moves it to 3.
        const std::size_t at = FindCall(records, journalCursor_, e.sdk, e.call, e.args);
        const bool found = at < records.size();
        json actual = found ? json(records[at].call + " " + records[at].args.dump())
                            : SdkCalls(records, journalCursor_, e.sdk);
        if (e.kind == Kind::NoSdk) {
            // Moves to the end whether it passed or not, so the next sdk line sees only later
            // records.
            journalCursor_ = records.size();
            return Decide(e, !found, engine.Now(), actual);
        }
        if (found || !e.within) {
            // A match moves the cursor just past it, so calls skipped on the way can no longer
            // match and sdk lines test order. A failure without `within` uses up the whole journal
            // so far.
            journalCursor_ = found ? at + 1 : records.size();
            return Decide(e, found, engine.Now(), actual);
        }
        // A watching sdk line looks from here; once it matches, later lines look past it.
        e.cursor = journalCursor_;
    }
    e.watching = true;
    // Without `within` the deadline is now, which still allows the one check made by Observe
    // below. That call also checks the other watching lines.
    e.deadline = engine.Now() + e.within.value_or(0);
    Observe(engine);
    // The single check did not hold and there is no time to wait, so the line fails with what was
    // just seen.
    if (!e.result && !e.within) {
        e.watching = false;
        Decide(e, false, engine.Now(), e.lastActual);
    }
}

// Checks each watching line against the engine's present state. The log and journal are fetched at
// most once a pass, and only when a watching line needs them.
void Expectations::Observe(host::Engine& engine) {
    const double now = engine.Now();
    std::optional<std::vector<host::LogRecord>> log;
    std::optional<std::vector<host::JournalRecord>> journal;
    for (auto& entry : entries_) {
        Entry& e = *entry;
        if (!e.watching || e.result)
            continue;
        // Strictly later, so a check exactly at the deadline still counts. A line started at 2
        // with `within 0.5` can pass at 2.5; at 2.51 it fails without another look and is dated
        // 2.5.
        if (now > e.deadline) {
            e.watching = false;
            Decide(e, false, e.deadline, e.lastActual);
            continue;
        }
        bool ok = false;
        json actual;
        switch (e.kind) {
            case Kind::Field: {
                // A missing target makes every operator fail, != included. With `within`, the
                // target may still appear in time.
                auto value = ReadMember(engine, e.member);
                actual = value ? *value : json("(no such target)");
                ok = value && Compare(*value, e.op, e.value, e.tolerance);
                break;
            }
            case Kind::Sdk: {
                if (!journal)
                    journal = engine.Journal().Records();
                // Looks from the position saved by Start, not from the shared cursor, which other
                // lines may have moved since.
                const std::size_t at = FindCall(*journal, e.cursor, e.sdk, e.call, e.args);
                ok = at < journal->size();
                actual = ok ? json((*journal)[at].call + " " + (*journal)[at].args.dump())
                            : SdkCalls(*journal, e.cursor, e.sdk);
                // The larger value is kept, so a watching line that matches an early record cannot
                // move the cursor back over records already used.
                if (ok)
                    journalCursor_ = std::max(journalCursor_, at + 1);
                break;
            }
            case Kind::Log:
            case Kind::NoErrors: {
                if (!log)
                    log = engine.Captured().Records();
                const auto level = e.kind == Kind::NoErrors ? platform::LogLevel::Error : e.level;
                std::vector<json> texts;
                // Goes through all captured records, so a line logged before this expectation
                // started counts as well.
                for (const auto& r : *log) {
                    if (r.level != level)
                        continue;
                    texts.push_back(r.text);
                    if (e.kind == Kind::Log &&
                        (e.substring ? r.text.find(e.logText) != std::string::npos
                                     : r.text == e.logText)) {
                        ok = true;
                        // The loop goes on after a match, so the last matching text is the one
                        // reported.
                        actual = r.text;
                    }
                }
                if (e.kind == Kind::NoErrors) {
                    // At this point the texts are those of the error level, so an empty list is
                    // the pass. Add refuses `within` here, so this is checked once only.
                    ok = texts.empty();
                    actual = LastOf(std::move(texts));
                } else if (!ok) {
                    actual = LastOf(std::move(texts));
                }
                break;
            }
            case Kind::Gui: {
                std::vector<json> labels;
                // One matching label is enough. On failure the report lists every label drawn,
                // which shows what the script could have named.
                for (const auto& b : engine.ActiveGui().Drawn()) {
                    ok = ok || b.label == e.label;
                    labels.push_back(b.label);
                }
                actual = ok ? json(e.label) : json(std::move(labels));
                break;
            }
            case Kind::Scene:
                actual = engine.Scenes().ActiveSceneIndex();
                ok = actual == e.scene;
                break;
            case Kind::NoSdk:
                break;
        }
        // Stored before the move into Decide below, which leaves `actual` without its value.
        e.lastActual = actual;
        if (ok) {
            e.watching = false;
            Decide(e, true, now, std::move(actual));
        }
    }
}

// Ends the run's expectations: one last check on the final state, then each line still open fails,
// so every entry has a result afterwards. A line whose deadline is 10 in a run that ended at 8 is
// dated 8.
void Expectations::Finish(host::Engine& engine) {
    Observe(engine);
    for (auto& entry : entries_) {
        Entry& e = *entry;
        if (e.result)
            continue;
        if (e.watching) {
            e.watching = false;
            Decide(e, false, std::min(e.deadline, engine.Now()), e.lastActual);
        } else {
            // Never started, so there is no observed value; the reason takes its place.
            Decide(e, false, engine.Now(),
                   fmt::format("not reached: the run ended at {:.3f}", engine.Now()));
        }
    }
}

// The one place that sets a result; callers make sure there is none yet. The listener runs at
// once, possibly inside Observe's loop over the entries, so it must not add expectations.
void Expectations::Decide(Entry& e, bool ok, double t, json actual) {
    e.result = ExpectResult{e.line.number, e.text, ok, t, std::move(actual)};
    if (listener_)
        listener_(*e.result);
}

// Works from the times written in the script, so it can be asked before any line has started. A
// line at 3 with `within 2` gives 5; with no `within` at all the result is 0.
double Expectations::LatestDeadline() const {
    double latest = 0;
    for (const auto& e : entries_) {
        if (e->within)
            latest = std::max(latest, e->line.time + *e->within);
    }
    return latest;
}

bool Expectations::Empty() const {
    return entries_.empty();
}

// Undecided lines are not counted, so this and AllOk speak for the whole script only after Finish.
int Expectations::Failed() const {
    int failed = 0;
    for (const auto& e : entries_)
        failed += e->result && !e->result->ok ? 1 : 0;
    return failed;
}

bool Expectations::AllOk() const {
    return Failed() == 0;
}

// In the order the lines were added, which can differ from the order they were decided in.
// Undecided lines are left out.
std::vector<ExpectResult> Expectations::Results() const {
    std::vector<ExpectResult> out;
    for (const auto& e : entries_) {
        if (e->result)
            out.push_back(*e->result);
    }
    return out;
}

// Holds one listener; a later call replaces it. Results decided earlier are not sent again, so set
// it before the first Start.
void Expectations::OnDecided(std::function<void(const ExpectResult&)> listener) {
    listener_ = std::move(listener);
}

// ordered_json keeps the keys in the order written here, where plain json would sort them by name.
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
