// Reading `expect` lines: their forms, their values and the checks made before anything runs.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/common/json_text.h"
#include "app/play/expect/expectation_entry.h"
#include "app/play/expect/expectations.h"
#include "xpromo/host/core/json_depth.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// A field as the script would write it again: quoted when it has spaces, quotes or is empty.
std::string Written(const ScriptField& field) {
    if (!field)
        return "null";
    const std::string& s = *field;
    if (!s.empty() && (s[0] == '[' || s[0] == '{'))
        return s;  // a JSON field, read back whole
    // The text null is quoted, to tell it from the null field, which is written bare above.
    const bool plain =
        !s.empty() && s != "null" && s.find_first_of(" \t\"\\#") == std::string::npos;
    if (plain)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The empty array needs its own refusal, since all_of holds for it. So 1.5 and [1,2] pass, while
// [], [1,"a"] and nested arrays do not.
bool IsNumbers(const json& v) {
    if (v.is_number())
        return true;
    if (!v.is_array() || v.empty())
        return false;
    return std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); });
}

double Seconds(const ScriptField& field, const ScriptLine& line, const char* what) {
    if (field) {
        try {
            // stod stops at the first character it cannot use: "5s" gives 5 with `used` 1 of 2,
            // and is refused. It also accepts "inf" and "nan", which isfinite turns away. What it
            // throws for "abc" or an overflowing number is swallowed, so all bad input ends in the
            // one ScriptError below.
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
    // The depth check precedes the parse, so a text nested too deep gets its own message and is
    // never built into a value.
    try {
        host::CheckJsonDepth(*field);
    } catch (const host::JsonTooDeep& e) {
        throw ScriptError(line.number, fmt::format("{} is {}", what, e.what()));
    }
    // With exceptions off, a failed parse returns a discarded value, which must be tested before
    // anyone uses it.
    json v = json::parse(*field, nullptr, false);
    if (v.is_discarded()) {
        throw ScriptError(line.number, fmt::format("{} '{}' is not JSON (a text is written "
                                                   "\"\\\"like this\\\"\")",
                                                   what, *field));
    }
    return v;
}

// Whether the text is JSON within the nesting limit; a deeper one is left to ParseJson's error.
bool IsJson(const std::string& text) {
    try {
        host::CheckJsonDepth(text);
    } catch (const host::JsonTooDeep&) {
        return true;
    }
    return json::accept(text);
}

// Whether a value of this JSON type can ever equal the member's value.
bool Fits(const MemberRef& member, const json& v) {
    using platform::FieldKind;
    // Members that are not plain fields are settled in this switch. Only Kind::Field goes on to
    // the next one, the only place here that reads member.field.
    switch (member.kind) {
        case MemberRef::Kind::SleepTimeout:
            return v.is_number();
        case MemberRef::Kind::Position:
            return IsNumbers(v) && v.is_array() && v.size() == 3;
        case MemberRef::Kind::State:
            return v.is_string() || v.is_null();
        case MemberRef::Kind::Operation:
            return false;
        case MemberRef::Kind::Field:
            break;
    }
    // Int takes any JSON number, fractions included, so a comparison such as `< 1.5` is accepted
    // for it.
    switch (member.field->kind) {
        case FieldKind::Bool:
            return v.is_boolean();
        case FieldKind::Int:
        case FieldKind::Float:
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

const char* const kUsage =
    "usage: TIME expect TARGET.FIELD OP VALUE [within S] (OP ==, !=, <, <=, >, >=, ~= VALUE "
    "TOLERANCE), expect [no] sdk SDK CALL [ARGS_JSON], expect log LEVEL [~]TEXT, expect no "
    "errors, expect gui LABEL, expect scene N";

}  // namespace

// Peels the line from the outside in: the `within S` tail goes first, then a leading `no`, and the
// rest is read by its first word. A word that is no keyword is taken as a field target. The entry
// is stored only after every check has passed, so a line that throws leaves entries_ unchanged.
// Entries are only ever appended, so the returned index stays valid as a handle.
std::size_t Expectations::Add(const ScriptLine& line, const ExpectContext& context) {
    auto e = std::make_unique<Entry>();
    e->line = line;
    std::vector<ScriptField> f = line.fields;
    // The text is built before `within` and `no` are cut from `f`, so that results quote the whole
    // expectation.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (i)
            e->text += ' ';
        e->text += Written(f[i]);
    }
    // An empty reason stands for the general usage text.
    auto fail = [&](const std::string& why) {
        throw ScriptError(line.number, why.empty() ? kUsage : why);
    };
    // In `Swap.x == 1 within 5` the last two fields are "within" and "5"; the size test keeps the
    // index from running below zero on a short line.
    if (f.size() >= 2 && f[f.size() - 2] == "within") {
        e->within = Seconds(f.back(), line, "the time-out after within");
        // The deadline, not only the wait, stays inside the longest run --until allows.
        if (*e->within > kMaxScriptSeconds - line.time)
            fail(fmt::format("within {} s is more than a run may last ({} s)", *f.back(),
                             kMaxScriptSeconds));
        f.resize(f.size() - 2);
    }
    if (f.empty() || !f[0])
        fail("");
    const std::string& first = *f[0];
    const bool negated = first == "no";
    if (negated) {
        if (e->within)
            fail("`within` waits for something to happen; `expect no ...` checks what has");
        // `first` refers to the string in f[0], which this erase replaces, so code below must use
        // `negated` and `word` instead.
        f.erase(f.begin());
        if (f.empty() || !f[0])
            fail("");
    }
    const std::string& word = *f[0];
    if (word == "sdk") {
        e->kind = negated ? ExpectKind::NoSdk : ExpectKind::Sdk;
        if (f.size() < 3 || f.size() > 4 || !f[1] || !f[2])
            fail(
                fmt::format("usage: TIME expect {}sdk SDK CALL [ARGS_JSON]", negated ? "no " : ""));
        e->sdk = *f[1];
        if (std::find(context.sdks.begin(), context.sdks.end(), e->sdk) == context.sdks.end()) {
            std::string known;
            for (const auto& s : context.sdks)
                known += (known.empty() ? "" : ", ") + s;
            fail(fmt::format("'{}' is not an SDK of this run ({})", e->sdk, known));
        }
        e->call = *f[2];
        // Without a fourth field `args` stays unset, and FindCall then accepts the call with any
        // arguments. Writing [] is different: it matches only a record whose arguments equal the
        // empty array.
        if (f.size() == 4) {
            e->args = ParseJson(f[3], line, "the arguments");
            if (!e->args->is_array())
                fail("the arguments must be a JSON array, e.g. [1,\"unit\"]");
        }
    } else if (negated) {
        if (word != "errors" || f.size() != 1)
            fail("usage: TIME expect no errors, or TIME expect no sdk SDK CALL [ARGS_JSON]");
        e->kind = ExpectKind::NoErrors;
    } else if (word == "log") {
        e->kind = ExpectKind::Log;
        // A "~" standing apart from its text is folded away here, so `log info ~ TEXT` has the
        // same three fields as `log info TEXT` for the check below.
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
        // "~abc" becomes a search for "abc", while a lone "~" stays an exact text. After a
        // separate "~" this is skipped, so `~ ~x` searches for "~x" with its tilde.
        if (!e->substring && e->logText.size() > 1 && e->logText[0] == '~') {
            e->substring = true;
            e->logText.erase(0, 1);
        }
    } else if (word == "gui") {
        e->kind = ExpectKind::Gui;
        if (f.size() != 2 || !f[1])
            fail("usage: TIME expect gui LABEL");
        e->label = *f[1];
    } else if (word == "scene") {
        e->kind = ExpectKind::Scene;
        if (f.size() != 2)
            fail("usage: TIME expect scene N");
        // Seconds already refuses null, negative and non-numeric fields. The next test refuses
        // fractions such as 1.5, and its upper bound keeps the cast to int in range.
        const double n = Seconds(f[1], line, "the scene number");
        if (n != std::floor(n) || n > 1e6)
            fail(fmt::format("'{}' is not a scene number", *f[1]));
        e->scene = static_cast<int>(n);
    } else {
        e->kind = ExpectKind::Field;
        if (f.size() < 3 || f.size() > 4 || !f[1])
            fail("");
        // A bad target surfaces as std::invalid_argument; passing it through `fail` adds the
        // script line's number.
        try {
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
        else if (!IsJson(*f[2]) && Fits(e->member, json(*f[2])))
            e->value = *f[2];
        else
            e->value = ParseJson(f[2], line, "the value");
        // Only ~= has a fourth field: `~= 1.5 0.01` gives value 1.5 and tolerance 0.01. The number
        // check matters later, because Near takes any expected value that is not a number to be an
        // array.
        if (e->op == "~=") {
            if (f.size() != 4)
                fail("usage: TIME expect TARGET.FIELD ~= VALUE TOLERANCE, e.g. ~= 1.5 0.01");
            e->tolerance = Seconds(f[3], line, "the tolerance");
            if (!IsNumbers(e->value))
                fail("~= compares numbers, or arrays of numbers, within a tolerance");
        } else if (f.size() != 3) {
            // The four ordering operators need a number on the right, since Compare converts it
            // without looking. This also turns away `< null`.
            fail("");
        } else if (e->op != "==" && e->op != "!=" && !e->value.is_number()) {
            fail(fmt::format("{} compares numbers, not {}", e->op, JsonText(e->value)));
        }
        // Null is let through for every member type, so `!= null` can be asked of a number too.
        // Other mismatches stop here: a Position with `~= 1.5 0.01` passes the number check but
        // needs an array of three.
        if (!Fits(e->member, e->value) && !e->value.is_null()) {
            fail(fmt::format("{} can never be {}: the value has another type", word,
                             JsonText(e->value)));
        }
    }
    entries_.push_back(std::move(e));
    return entries_.size() - 1;
}

}  // namespace xpromo::app
