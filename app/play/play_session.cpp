// A play script's commands against an engine: checking each line against the scenes and the
// SDKs, running it, watching fields and checking expectations.
#include "app/play/play_session.h"

#include <fmt/format.h>

#include <cmath>

#include "xpromo/host/services/services.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// The whole field must be used: for "3px" stod reads 3 and sets used to 1, not 3, so it is
// refused. What stod throws on text that is no number, or out of range, is dropped and ends in the
// same ScriptError below.
double Number(const ScriptField& field, const ScriptLine& line, const char* what) {
    if (!field)
        throw ScriptError(line.number, fmt::format("{} must be a number, not null", what));
    try {
        std::size_t used = 0;
        double v = std::stod(*field, &used);
        if (used == field->size() && std::isfinite(v))
            return v;
    } catch (const std::exception&) {
    }
    throw ScriptError(line.number, fmt::format("{} must be a number, not '{}'", what, *field));
}

// The counts leave out the time and the command, which ReadScript has already taken off the
// fields.
void Arity(const ScriptLine& line, std::size_t min, std::size_t max, const char* usage) {
    if (line.fields.size() < min || line.fields.size() > max)
        throw ScriptError(line.number, fmt::format("usage: TIME {}", usage));
}

const std::string& Text(const ScriptField& field, const ScriptLine& line, const char* what) {
    if (!field)
        throw ScriptError(line.number, fmt::format("{} must be given, not null", what));
    return *field;
}

}  // namespace

// The engine, the SDK list and the timeline are held by reference and must outlive the session.
// The callback captures this, which stays valid because the session cannot be copied.
ScriptSession::ScriptSession(host::Engine& engine,
                             const std::vector<std::unique_ptr<PlaySdk>>& sdks, Timeline& timeline,
                             std::vector<std::vector<std::string>> sceneSprites)
    : engine_(engine), sdks_(sdks), timeline_(timeline), sceneSprites_(std::move(sceneSprites)) {
    expectations_.OnDecided([this](const ExpectResult& r) {
        // Goes through Note rather than Keep, so a result is shown even when the timeline is full.
        // The listener is looked up at each decision, so OnDecided may be called after
        // construction.
        timeline_.Note(fmt::format("{:8.3f} main {}", r.t, r.Describe()));
        if (decided_)
            decided_(r);
    });
}

ScriptSession::~ScriptSession() = default;

void ScriptSession::Prepare(const std::vector<ScriptLine>& lines) {
    // commands_ gets one entry per script line in the same order, which is why next_ alone is
    // enough to track progress.
    for (const ScriptLine& line : lines)
        commands_.push_back(PrepareLine(line));
    if (!lines.empty())
        lastLineTime_ = lines.back().time;
}

std::optional<double> ScriptSession::NextTime() const {
    if (next_ >= commands_.size())
        return std::nullopt;
    return commands_[next_].line.time;
}

void ScriptSession::RunNext() {
    // next_ moves on before the command runs, so a line that throws is not run a second time.
    // Calling this when NextTime is nullopt makes at() throw.
    Execute(commands_.at(next_++));
    Observe();
}

double ScriptSession::DefaultEnd() const {
    // A last line at 4.5 gives 5.5, and a script without commands gives 1.
    return (commands_.empty() ? 0.0 : lastLineTime_) + 1.0;
}

void ScriptSession::Finish() {
    expectations_.Finish(engine_);
}

void ScriptSession::OnDecided(std::function<void(const ExpectResult&)> listener) {
    decided_ = std::move(listener);
}

ScriptSession::Command ScriptSession::PrepareLine(const ScriptLine& line) {
    Command c;
    c.line = line;
    const std::string& cmd = line.command;
    // Reads fields[0], so Arity must have run first. ParseMember's complaint gets the line number
    // added here.
    auto member = [&](MemberUse use) {
        try {
            return ParseMember(Text(line.fields[0], line, "the target"), use,
                               platform::Registry::Global());
        } catch (const ScriptError&) {
            // ScriptError derives from invalid_argument, so it has to be caught first; the handler
            // below would put "script line N:" in front of its message a second time.
            throw;
        } catch (const std::invalid_argument& e) {
            throw ScriptError(line.number, e.what());
        }
    };
    if (cmd == "call") {
        Arity(line, 1, 2, "call TARGET.OPERATION [ARG]");
        c.member = member(MemberUse::Call);
        const auto& op = *c.member.operation;
        // An operation may have several forms. One with both call and callWithText accepts one
        // field or two; one with only callWithObject must have two.
        const bool takesArg = op.callWithText || op.callWithObject;
        if (line.fields.size() == 2 && !takesArg) {
            throw ScriptError(line.number, fmt::format("{} takes no argument", c.member.written));
        }
        if (line.fields.size() == 1 && !op.call) {
            throw ScriptError(line.number, fmt::format("{} needs an argument", c.member.written));
        }
    } else if (cmd == "set") {
        Arity(line, 2, 2, "set TARGET.FIELD VALUE");
        c.member = member(MemberUse::Set);
        // The bare word null is JSON's null here (a sprite field's "none").
        const std::string text = line.fields[1].value_or("null");
        // With exceptions off, bad JSON comes back as a discarded value. A text needs its own
        // quotes inside the script's: "\"hi\"" reaches this point as "hi" with quotes and parses,
        // while a bare hi does not.
        c.value = json::parse(text, nullptr, false);
        if (c.value.is_discarded()) {
            throw ScriptError(line.number,
                              fmt::format("the value '{}' is not JSON (a text is written "
                                          "\"\\\"like this\\\"\")",
                                          text));
        }
    } else if (cmd == "watch") {
        Arity(line, 1, 1, "watch TARGET.FIELD");
        c.member = member(MemberUse::Watch);
    } else if (cmd == "expect") {
        std::vector<std::string> words;
        for (auto& sdk : sdks_)
            words.emplace_back(sdk->Word());
        // Only the handle is kept in the command; Execute passes it to Start when the line's time
        // comes.
        c.expectation = expectations_.Add(line, ExpectContext{platform::Registry::Global(), words});
    } else if (cmd == "pause" || cmd == "resume") {
        Arity(line, 0, 0, cmd == "pause" ? "pause" : "resume");
    } else if (cmd == "focus") {
        Arity(line, 1, 1, "focus on|off");
        const std::string& v = Text(line.fields[0], line, "on or off");
        if (v != "on" && v != "off")
            throw ScriptError(line.number, "usage: TIME focus on|off");
    } else if (cmd == "press") {
        Arity(line, 1, 1, "press LABEL");
        // Called for its check alone: a null label fails now, so Execute can dereference it.
        Text(line.fields[0], line, "the label");
    } else if (cmd == "tap") {
        Arity(line, 2, 2, "tap X Y");
        c.x = Number(line.fields[0], line, "X");
        c.y = Number(line.fields[1], line, "Y");
    } else if (cmd == "scene") {
        Arity(line, 1, 1, "scene N");
        const double n = Number(line.fields[0], line, "N");
        const int count = engine_.Scenes().SceneCount();
        // Tested while still a double, before the cast to int. With three scenes 2 passes, while
        // 1.5, -1 and 3 are refused.
        if (n != std::floor(n) || n < 0 || n >= count) {
            throw ScriptError(line.number, fmt::format("there is no scene {} (the list has "
                                                       "{}: 0 to {})",
                                                       *line.fields[0], count, count - 1));
        }
        c.scene = static_cast<int>(n);
    } else if (cmd == "clock") {
        Arity(line, 1, 1, "clock YYYY-MM-DDTHH:MM:SS");
        // Converted while checking, so a bad date stops the script before its first command runs.
        auto utc = host::ParseLocalTime(Text(line.fields[0], line, "the time"));
        if (!utc) {
            throw ScriptError(line.number,
                              fmt::format("'{}' is not a local time YYYY-MM-DDTHH:MM:SS that "
                                          "this zone has",
                                          *line.fields[0]));
        }
        c.clock = *utc;
    } else {
        // SDK words are tried only after the built-in commands, so an SDK whose word is "tap"
        // would not be reached here. The pointer is borrowed from sdks_, which owns the SDK.
        for (auto& sdk : sdks_) {
            if (sdk->Word() == cmd)
                c.sdk = sdk.get();
        }
        if (!c.sdk) {
            throw ScriptError(line.number,
                              fmt::format("unknown command '{}' (call, set, watch, expect, "
                                          "pause, resume, focus, press, tap, scene, clock{})",
                                          cmd, SdkWords()));
        }
        try {
            // The SDK judges its own arguments; the line number and command word are put in front
            // of its message here.
            c.sdk->Check(line.fields);
        } catch (const std::invalid_argument& e) {
            throw ScriptError(line.number, fmt::format("{}: {}", cmd, e.what()));
        }
    }
    return c;
}

std::string ScriptSession::SdkWords() const {
    std::string words;
    // Each word brings its own leading comma, so the result can directly follow "clock" in the
    // message and adds nothing when there are no SDKs.
    for (auto& sdk : sdks_)
        words += fmt::format(", {}", sdk->Word());
    return words;
}

// Follows the same branches as PrepareLine and dereferences fields without testing them, so a new
// command needs its checks there and its action here.
void ScriptSession::Execute(Command& c) {
    host::Engine& e = engine_;
    const ScriptLine& line = c.line;
    const std::string& cmd = line.command;
    // Which components exist depends on the scene loaded at that moment, so a missing one cannot
    // be found while checking. It is logged and the script goes on.
    auto missing = [&] {
        e.Log().Error(
            fmt::format("script line {}: {}: there is no such component in the "
                        "loaded scene",
                        line.number, c.member.written));
    };
    if (cmd == "call") {
        platform::Component* target = FindComponent(e, c.member);
        if (!target)
            return missing();
        const auto& op = *c.member.operation;
        if (line.fields.size() == 1) {
            e.Call(*target, op.name);
        } else if (op.callWithText) {
            // The text form is preferred when an operation also takes an object. A null argument
            // is passed as an empty text.
            e.Call(*target, op.name, line.fields[1].value_or(std::string()));
        } else {
            const std::string path = line.fields[1].value_or(std::string());
            platform::GameObject* object = e.FindObject(path);
            if (!object) {
                e.Log().Error(
                    fmt::format("script line {}: no object at path '{}'", line.number, path));
                return;
            }
            e.Call(*target, op.name, *object);
        }
    } else if (cmd == "set") {
        // The sprite names are looked up when the line runs, so they belong to the scene active
        // then.
        e.Guarded([&] { WriteField(e, c.member, c.value, LoadedSprites()); });
    } else if (cmd == "expect") {
        expectations_.Start(c.expectation, e);
    } else if (cmd == "watch") {
        // The present value is recorded at once and kept in last, so the Observe call that follows
        // in RunNext does not record it again. A watch without a target is still added: Observe
        // records its first value once the target appears.
        Watch w{c.member, ReadMember(e, c.member)};
        if (!w.last)
            missing();
        else
            timeline_.Field(e.Now(), c.member.written, *w.last);
        watches_.push_back(std::move(w));
    } else if (cmd == "pause" || cmd == "resume") {
        e.SendApplicationPause(cmd == "pause");
    } else if (cmd == "focus") {
        e.SendApplicationFocus(*line.fields[0] == "on");
    } else if (cmd == "press") {
        e.ActiveGui().Press(*line.fields[0]);
    } else if (cmd == "tap") {
        e.ActiveGui().Tap(static_cast<float>(c.x), static_cast<float>(c.y));
    } else if (cmd == "scene") {
        e.Guarded([&] { e.LoadScene(c.scene); });
    } else if (cmd == "clock") {
        e.SetWallClock(c.clock);
    } else if (c.sdk) {
        e.Guarded([&] { c.sdk->Run(line.fields); });
    }
}

const std::vector<std::string>& ScriptSession::LoadedSprites() const {
    // Static because the function returns a reference, which must stay valid after the call. It
    // serves when the active index is negative or beyond the scene files given.
    static const std::vector<std::string> kNone;
    const int index = engine_.Scenes().ActiveSceneIndex();
    return index >= 0 && index < static_cast<int>(sceneSprites_.size())
               ? sceneSprites_[static_cast<std::size_t>(index)]
               : kNone;
}

// Records each watched field whose value changed since it was last recorded, and checks
// the expectations that are waiting.
void ScriptSession::Observe() {
    for (Watch& w : watches_) {
        auto now = ReadMember(engine_, w.member);
        // Values read as 1, 1, 2 after a recorded 1 add only the 2. When the target is gone
        // nothing is recorded and last is kept, so a target that returns with the same value adds
        // no entry.
        if (now && (!w.last || *now != *w.last)) {
            timeline_.Field(engine_.Now(), w.member.written, *now);
            w.last = std::move(now);
        }
    }
    // Comes after the watches, so a changed value stands in the timeline before the result of an
    // expectation decided by this call.
    expectations_.Observe(engine_);
}

std::vector<std::pair<std::string, std::optional<json>>> ScriptSession::Finals() const {
    std::vector<std::pair<std::string, std::optional<json>>> out;
    // Read afresh rather than taken from last, so a target that has gone shows as nullopt. The
    // order is that of the watch lines, and a field watched twice appears twice.
    for (const Watch& w : watches_)
        out.emplace_back(w.member.written, ReadMember(engine_, w.member));
    return out;
}

namespace {

// Every "type" named in a scene file: its component classes (and anything else typed).
void CollectTypes(const json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        if (auto it = j.find("type"); it != j.end() && it->is_string())
            out.insert(it->get<std::string>());
        // The walk goes on below an object that has a type, since more typed objects may be nested
        // in it. The set drops repeats.
        for (const auto& [key, value] : j.items())
            CollectTypes(value, out);
    } else if (j.is_array()) {
        for (const json& v : j)
            CollectTypes(v, out);
    }
}

std::vector<std::string> SpriteNames(const json& scene) {
    std::vector<std::string> names;
    // Text that failed to parse is not an object and gives an empty list. The contains test must
    // come before the [] lookup, which on a const object requires the key to exist.
    if (scene.is_object() && scene.contains("sprites") && scene["sprites"].is_array()) {
        for (const json& n : scene["sprites"]) {
            if (n.is_string())
                names.push_back(n.get<std::string>());
        }
    }
    return names;
}

}  // namespace

ScenesInUse ReadScenesInUse(const std::vector<std::filesystem::path>& scenes) {
    ScenesInUse use;
    std::set<std::string> types;
    for (const auto& scene : scenes) {
        const json parsed = json::parse(host::ReadFileText(scene), nullptr, false);
        if (!parsed.is_discarded())
            CollectTypes(parsed, types);
        // Added even for a file that did not parse, so that position i still belongs to scene i,
        // as LoadedSprites expects.
        use.sprites.push_back(SpriteNames(parsed));
    }
    for (const auto& name : types) {
        // The collected names may include types the registry does not know, for which Find gives
        // null; classes without an SDK are passed over too.
        if (const auto* info = platform::Registry::Global().Find(name); info && !info->sdk.empty())
            use.sdks.insert(info->sdk);
    }
    return use;
}

std::function<bool(const platform::ClassInfo&)> ScenesInUse::RunsAfterFirstSceneLoad() const {
    // The set is copied into the filter, which can therefore outlive this object. Classes that
    // belong to no SDK pass whatever the scenes contain.
    return [sdks = sdks](const platform::ClassInfo& info) {
        return info.sdk.empty() || sdks.count(info.sdk) > 0;
    };
}

}  // namespace xpromo::app
