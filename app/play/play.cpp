// The play runner: builds the engine for a run, checks the script against the scenes and the
// SDKs, runs its lines between frames on virtual time and collects the report.
#include "app/play/play.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <random>
#include <set>

#include "app/components.h"
#include "app/play/play_report.h"
#include "app/play/play_script.h"
#include "app/play/play_targets.h"
#include "xpromo/host/core/json_depth.h"
#include "xpromo/host/scene/scene_file.h"
#include "xpromo/host/services/services.h"
#include "xpromo/host/services/wall_clock.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// Every "type" named in a scene file: its component classes (and anything else typed). The
// recursion is as deep as the file's nesting, which CheckJsonDepth has bounded.
void CollectTypes(const json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        if (auto it = j.find("type"); it != j.end() && it->is_string())
            out.insert(it->get<std::string>());
        for (const auto& [key, value] : j.items())
            CollectTypes(value, out);
    } else if (j.is_array()) {
        for (const json& v : j)
            CollectTypes(v, out);
    }
}

// The types named in a scene file, read as a bounded regular file. Throws std::runtime_error
// naming the file when it cannot be read or is nested too deeply; text that is not JSON gives
// nothing here (loading the scene says why).
void CollectSceneTypes(const std::filesystem::path& scene, std::set<std::string>& out) {
    const std::string text = host::ReadRegularFileText(scene, host::kMaxSceneFileBytes);
    try {
        host::CheckJsonDepth(text);
    } catch (const host::JsonTooDeep& e) {
        throw std::runtime_error("scene file '" + scene.string() + "': " + e.what());
    }
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded())
        CollectTypes(parsed, out);
}

// The parsed parts of a line whose command has any; most lines have none, and a script's memory
// stays a small multiple of its size.
struct CommandParts {
    MemberRef member;        // call, set, watch
    json value;              // set
    double x = 0, y = 0;     // tap
    int scene = 0;           // scene
    host::SystemTime clock;  // clock
};

// What running a line needs besides the line itself (kept beside it, in the same order).
struct Command {
    PlaySdk* sdk = nullptr;
    std::unique_ptr<CommandParts> parts;
};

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

// A set's VALUE: JSON no deeper than the limit of every JSON we read.
json ParseValue(const std::string& text, const ScriptLine& line) {
    try {
        host::CheckJsonDepth(text);
    } catch (const host::JsonTooDeep& e) {
        throw ScriptError(line.number, fmt::format("the value is {}", e.what()));
    }
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        throw ScriptError(line.number, fmt::format("the value '{}' is not JSON (a text is written "
                                                   "\"\\\"like this\\\"\")",
                                                   text));
    }
    return value;
}

void Arity(const ScriptLine& line, std::size_t min, std::size_t max, const char* usage) {
    if (line.fields.size() < min || line.fields.size() > max)
        throw ScriptError(line.number, fmt::format("usage: TIME {}", usage));
}

const std::string& Text(const ScriptField& field, const ScriptLine& line, const char* what) {
    if (!field)
        throw ScriptError(line.number, fmt::format("{} must be given, not null", what));
    return *field;
}

class Runner {
public:
    Runner(const PlayOptions& options, std::vector<ScriptLine> lines)
        : options_(options), lines_(std::move(lines)) {}

    PlayResult Run() {
        const std::uint64_t seed = options_.seed ? *options_.seed : std::random_device{}();
        std::set<std::string> types;
        for (const auto& scene : options_.scenes)
            CollectSceneTypes(scene, types);
        RegisterComponents(platform::Registry::Global());
        std::set<std::string> sdksUsed;
        for (const auto& name : types) {
            if (const auto* info = platform::Registry::Global().Find(name);
                info && !info->sdk.empty())
                sdksUsed.insert(info->sdk);
        }

        host::EngineOptions eo;
        eo.clock = host::ClockKind::Virtual;
        eo.frameSeconds = 1.0 / options_.fps;
        eo.dataFolder = options_.dataFolder;
        eo.persistentSettings = true;
        eo.screenWidth = options_.screenWidth;
        eo.screenHeight = options_.screenHeight;
        eo.seed = seed;
        eo.keptRecords = kKeptReportRecords;
        eo.runAfterFirstSceneLoad = [sdksUsed](const platform::ClassInfo& info) {
            return info.sdk.empty() || sdksUsed.count(info.sdk) > 0;
        };
        engine_ = std::make_unique<host::Engine>(eo);
        for (const auto& scene : options_.scenes)
            engine_->AddSceneFile(scene);
        sdks_ = MakePlaySdks(PlayEnvironment{*engine_, options_.android});
        if (options_.prepareEngine)
            options_.prepareEngine(*engine_);

        if (options_.now) {
            auto utc = host::ParseLocalTime(*options_.now);
            if (!utc) {
                throw std::invalid_argument(fmt::format(
                    "--now: expected YYYY-MM-DDTHH:MM:SS as local time this zone has, from year "
                    "{} to {}, got '{}'",
                    host::kFirstClockYear, host::kLastClockYear, *options_.now));
            }
            engine_->SetWallClock(*utc);
        }
        const double end =
            options_.until ? *options_.until : (lines_.empty() ? 0.0 : lines_.back().time) + 1.0;
        std::vector<Command> commands;
        commands.reserve(lines_.size());
        for (const ScriptLine& line : lines_)
            commands.push_back(Prepare(line));

        timeline_.Attach(*engine_);
        engine_->LoadScene(0);
        engine_->SetObserver([this] { Observe(); });

        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const ScriptLine& line = lines_[i];
            if (line.time > end)
                break;
            RunBefore(line.time);
            Execute(line, commands[i]);
            // A watch line changes nothing, and observing after each of thousands would cost the
            // square of their count.
            if (line.command != "watch")
                Observe();
        }
        RunBefore(end);
        engine_->RunUntil(end);
        engine_->SetObserver(nullptr);

        PlayResult result;
        result.report = Report(seed);
        result.timeline = timeline_.Lines();
        result.droppedLines = timeline_.DroppedLines();
        result.finals = Finals();
        timeline_.Detach(*engine_);
        // Components unsubscribe from the SDKs as they go, so the SDKs outlive the engine.
        engine_.reset();
        sdks_.clear();
        return result;
    }

private:
    struct Watch {
        ResolvedMember member;
        std::optional<json> last;
    };

    // Runs the engine up to `time` in steps of a virtual second, so that an interrupt (Ctrl-C)
    // ends even a long run soon, through the normal teardown that removes its data folder.
    void RunBefore(double time) {
        constexpr double kInterruptCheckSeconds = 1.0;
        while (engine_->Now() + kInterruptCheckSeconds < time) {
            CheckInterrupt();
            engine_->RunBefore(engine_->Now() + kInterruptCheckSeconds);
        }
        CheckInterrupt();
        engine_->RunBefore(time);
    }

    void CheckInterrupt() const {
        if (options_.interrupt && *options_.interrupt != 0)
            throw PlayInterrupted(*options_.interrupt);
    }

    Command Prepare(const ScriptLine& line) {
        Command c;
        const std::string& cmd = line.command;
        auto parts = [&c]() -> CommandParts& {
            if (!c.parts)
                c.parts = std::make_unique<CommandParts>();
            return *c.parts;
        };
        auto member = [&](MemberUse use) {
            try {
                return ParseMember(Text(line.fields[0], line, "the target"), use,
                                   platform::Registry::Global());
            } catch (const ScriptError&) {
                throw;
            } catch (const std::invalid_argument& e) {
                throw ScriptError(line.number, e.what());
            }
        };
        if (cmd == "call") {
            Arity(line, 1, 2, "call TARGET.OPERATION [ARG]");
            parts().member = member(MemberUse::Call);
            const auto& op = *c.parts->member.operation;
            const bool takesArg = op.callWithText || op.callWithObject;
            if (line.fields.size() == 2 && !takesArg) {
                throw ScriptError(line.number,
                                  fmt::format("{} takes no argument", c.parts->member.written));
            }
            if (line.fields.size() == 1 && !op.call) {
                throw ScriptError(line.number,
                                  fmt::format("{} needs an argument", c.parts->member.written));
            }
        } else if (cmd == "set") {
            Arity(line, 2, 2, "set TARGET.FIELD VALUE");
            parts().member = member(MemberUse::Set);
            const std::string& text = Text(line.fields[1], line, "the value");
            parts().value = ParseValue(text, line);
        } else if (cmd == "watch") {
            Arity(line, 1, 1, "watch TARGET.FIELD");
            parts().member = member(MemberUse::Watch);
        } else if (cmd == "pause" || cmd == "resume") {
            Arity(line, 0, 0, cmd == "pause" ? "pause" : "resume");
        } else if (cmd == "focus") {
            Arity(line, 1, 1, "focus on|off");
            const std::string& v = Text(line.fields[0], line, "on or off");
            if (v != "on" && v != "off")
                throw ScriptError(line.number, "usage: TIME focus on|off");
        } else if (cmd == "press") {
            Arity(line, 1, 1, "press LABEL");
            Text(line.fields[0], line, "the label");
        } else if (cmd == "tap") {
            Arity(line, 2, 2, "tap X Y");
            parts().x = Number(line.fields[0], line, "X");
            parts().y = Number(line.fields[1], line, "Y");
        } else if (cmd == "scene") {
            Arity(line, 1, 1, "scene N");
            const double n = Number(line.fields[0], line, "N");
            const int count = engine_->Scenes().SceneCount();
            if (n != std::floor(n) || n < 0 || n >= count) {
                throw ScriptError(line.number, fmt::format("there is no scene {} (the list has "
                                                           "{}: 0 to {})",
                                                           *line.fields[0], count, count - 1));
            }
            parts().scene = static_cast<int>(n);
        } else if (cmd == "clock") {
            Arity(line, 1, 1, "clock YYYY-MM-DDTHH:MM:SS");
            auto utc = host::ParseLocalTime(Text(line.fields[0], line, "the time"));
            if (!utc) {
                throw ScriptError(
                    line.number,
                    fmt::format("'{}' is not a local time YYYY-MM-DDTHH:MM:SS that "
                                "this zone has, from year {} to {}",
                                *line.fields[0], host::kFirstClockYear, host::kLastClockYear));
            }
            parts().clock = *utc;
        } else {
            for (auto& sdk : sdks_) {
                if (sdk->Word() == cmd)
                    c.sdk = sdk.get();
            }
            if (!c.sdk) {
                throw ScriptError(line.number,
                                  fmt::format("unknown command '{}' (call, set, watch, pause, "
                                              "resume, focus, press, tap, scene, clock{})",
                                              cmd, SdkWords()));
            }
            try {
                c.sdk->Check(line.fields);
            } catch (const std::invalid_argument& e) {
                // The SDK's own message may already start with its word.
                const std::string what = e.what();
                throw ScriptError(line.number, what.starts_with(cmd + ": ")
                                                   ? what
                                                   : fmt::format("{}: {}", cmd, what));
            }
        }
        return c;
    }

    std::string SdkWords() const {
        std::string words;
        for (auto& sdk : sdks_)
            words += fmt::format(", {}", sdk->Word());
        return words;
    }

    void Execute(const ScriptLine& line, Command& c) {
        host::Engine& e = *engine_;
        const std::string& cmd = line.command;
        static const CommandParts kNoParts;
        const CommandParts& p = c.parts ? *c.parts : kNoParts;
        auto missing = [&] {
            e.Log().Error(
                fmt::format("script line {}: {}: there is no such component in the "
                            "loaded scene",
                            line.number, p.member.written));
        };
        if (cmd == "call") {
            platform::Component* target = FindComponent(e, p.member);
            if (!target)
                return missing();
            const auto& op = *p.member.operation;
            if (line.fields.size() == 1) {
                e.Call(*target, op.name);
            } else if (op.callWithText) {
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
            try {
                WriteField(e, p.member, p.value);
            } catch (const std::exception& error) {
                e.Log().Error(fmt::format("script line {}: set {}: {}", line.number,
                                          p.member.written, error.what()));
            }
        } else if (cmd == "watch") {
            Watch w{ResolvedMember(p.member), std::nullopt};
            w.last = w.member.Read(e);
            if (!w.last)
                missing();
            else
                timeline_.Field(e.Now(), p.member.written, *w.last);
            watches_.push_back(std::move(w));
        } else if (cmd == "pause" || cmd == "resume") {
            e.SendApplicationPause(cmd == "pause");
        } else if (cmd == "focus") {
            e.SendApplicationFocus(*line.fields[0] == "on");
        } else if (cmd == "press") {
            e.ActiveGui().Press(*line.fields[0]);
        } else if (cmd == "tap") {
            e.ActiveGui().Tap(static_cast<float>(p.x), static_cast<float>(p.y));
        } else if (cmd == "scene") {
            e.Guarded([&] { e.LoadScene(p.scene); });
        } else if (cmd == "clock") {
            e.SetWallClock(p.clock);
        } else if (c.sdk) {
            e.Guarded([&] { c.sdk->Run(line.fields); });
        }
    }

    // Records each watched field whose value changed since it was last recorded.
    void Observe() {
        for (Watch& w : watches_) {
            auto now = w.member.Read(*engine_);
            if (now && (!w.last || *now != *w.last)) {
                timeline_.Field(engine_->Now(), w.member.Ref().written, *now);
                w.last = std::move(now);
            }
        }
    }

    std::vector<std::pair<std::string, std::optional<json>>> Finals() {
        std::vector<std::pair<std::string, std::optional<json>>> out;
        for (Watch& w : watches_)
            out.emplace_back(w.member.Ref().written, w.member.Read(*engine_));
        return out;
    }

    PlayReport Report(std::uint64_t seed) const {
        host::Engine& e = *engine_;
        PlayReport report;
        report["seed"] = seed;
        report["scene"] = e.Scenes().ActiveSceneIndex();
        report["log"] = PlayReport::array();
        report["errors"] = PlayReport::array();
        for (const host::LogRecord& r : e.Captured().Records()) {
            report["log"].push_back({{"t", r.time},
                                     {"level", platform::LevelName(r.level)},
                                     {"text", r.text},
                                     {"thread", r.thread}});
            if (r.level == platform::LogLevel::Error)
                report["errors"].push_back(r.text);
        }
        report["sdk"] = PlayReport::array();
        for (const host::JournalRecord& r : e.Journal().Records()) {
            report["sdk"].push_back({{"t", r.time},
                                     {"sdk", r.sdk},
                                     {"call", r.call},
                                     {"args", r.args},
                                     {"thread", r.thread}});
        }
        report["fields"] = timeline_.Fields();
        report["gui"] = PlayReport::array();
        for (const auto& b : e.ActiveGui().Drawn()) {
            report["gui"].push_back({{"label", b.label},
                                     {"x", b.rect.x},
                                     {"y", b.rect.y},
                                     {"w", b.rect.width},
                                     {"h", b.rect.height}});
        }
        report["screen"] = {{"sleep_timeout", e.Screen().SleepTimeout()}};
        for (const auto& sdk : sdks_)
            sdk->Report(report);
        const std::size_t log = e.Captured().Dropped(), journal = e.Journal().Dropped(),
                          fields = timeline_.DroppedFields();
        if (log + journal + fields > 0) {
            // Past kKeptReportRecords of a kind: how many were counted and not kept.
            report["dropped"] = {{"log", log}, {"sdk", journal}, {"fields", fields}};
        }
        return report;
    }

    const PlayOptions& options_;
    std::vector<ScriptLine> lines_;
    std::vector<Watch> watches_;
    // In this order, so that the engine goes first: its components log and unsubscribe from
    // the SDKs as they are destroyed.
    Timeline timeline_;
    std::vector<std::unique_ptr<PlaySdk>> sdks_;
    std::unique_ptr<host::Engine> engine_;
};

}  // namespace

PlayInterrupted::PlayInterrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}

PlayResult RunPlay(const PlayOptions& options) {
    PlayResult result;
    std::vector<ScriptLine> lines;
    try {
        lines = ReadScript(options.script);
    } catch (const ScriptError& e) {
        result.exitStatus = 2;
        result.scriptFault = true;
        result.failure = e.what();
        return result;
    }
    if (options.scenes.empty()) {
        result.exitStatus = 2;
        result.failure = "play needs at least one scene file";
        return result;
    }
    try {
        Runner runner(options, std::move(lines));
        return runner.Run();
    } catch (const ScriptError& e) {
        result.exitStatus = 2;
        result.scriptFault = true;
        result.failure = e.what();
    } catch (const PlayInterrupted& e) {
        result.exitStatus = 128 + e.Signal();
        result.failure = e.what();
    } catch (const std::invalid_argument& e) {
        result.exitStatus = 2;
        result.failure = e.what();
    } catch (const std::exception& e) {
        result.exitStatus = 1;
        result.failure = e.what();
    }
    return result;
}

}  // namespace xpromo::app
