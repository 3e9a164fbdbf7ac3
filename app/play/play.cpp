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
#include "xpromo/host/services/services.h"
#include "xpromo/host/services/wall_clock.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// Every "type" named in a scene file: its component classes (and anything else typed).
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

// A line made ready to run: the command's parsed parts.
struct Command {
    ScriptLine line;
    MemberRef member;        // call, set, watch
    json value;              // set
    double x = 0, y = 0;     // tap
    int scene = 0;           // scene
    host::SystemTime clock;  // clock
    PlaySdk* sdk = nullptr;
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
        for (const auto& scene : options_.scenes) {
            json parsed = json::parse(host::ReadFileText(scene), nullptr, false);
            if (!parsed.is_discarded())
                CollectTypes(parsed, types);
        }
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
        eo.runAfterFirstSceneLoad = [sdksUsed](const platform::ClassInfo& info) {
            return info.sdk.empty() || sdksUsed.count(info.sdk) > 0;
        };
        engine_ = std::make_unique<host::Engine>(eo);
        for (const auto& scene : options_.scenes)
            engine_->AddSceneFile(scene);
        sdks_ = MakePlaySdks(PlayEnvironment{*engine_, options_.android});
        if (options_.prepareEngine)
            options_.prepareEngine(*engine_);

        std::vector<Command> commands;
        for (const ScriptLine& line : lines_)
            commands.push_back(Prepare(line));
        if (options_.now) {
            auto utc = host::ParseLocalTime(*options_.now);
            if (!utc) {
                throw std::invalid_argument(
                    "--now: expected YYYY-MM-DDTHH:MM:SS as local time, "
                    "got '" +
                    *options_.now + "'");
            }
            engine_->SetWallClock(*utc);
        }

        timeline_.Attach(*engine_);
        engine_->LoadScene(0);
        engine_->SetObserver([this] { Observe(); });

        const double end =
            options_.until ? *options_.until : (lines_.empty() ? 0.0 : lines_.back().time) + 1.0;
        for (Command& c : commands) {
            if (c.line.time > end)
                break;
            engine_->RunBefore(c.line.time);
            Execute(c);
            Observe();
        }
        engine_->RunUntil(end);
        engine_->SetObserver(nullptr);
        if (options_.runEnded)
            options_.runEnded(*engine_);

        PlayResult result;
        result.report = Report(seed);
        result.timeline = timeline_.Lines();
        result.finals = Finals();
        timeline_.Detach(*engine_);
        // Components unsubscribe from the SDKs as they go, so the SDKs outlive the engine.
        engine_.reset();
        sdks_.clear();
        return result;
    }

private:
    struct Watch {
        MemberRef member;
        std::optional<json> last;
    };

    Command Prepare(const ScriptLine& line) {
        Command c;
        c.line = line;
        const std::string& cmd = line.command;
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
            c.member = member(MemberUse::Call);
            const auto& op = *c.member.operation;
            const bool takesArg = op.callWithText || op.callWithObject;
            if (line.fields.size() == 2 && !takesArg) {
                throw ScriptError(line.number,
                                  fmt::format("{} takes no argument", c.member.written));
            }
            if (line.fields.size() == 1 && !op.call) {
                throw ScriptError(line.number,
                                  fmt::format("{} needs an argument", c.member.written));
            }
        } else if (cmd == "set") {
            Arity(line, 2, 2, "set TARGET.FIELD VALUE");
            c.member = member(MemberUse::Set);
            const std::string& text = Text(line.fields[1], line, "the value");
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
            c.x = Number(line.fields[0], line, "X");
            c.y = Number(line.fields[1], line, "Y");
        } else if (cmd == "scene") {
            Arity(line, 1, 1, "scene N");
            const double n = Number(line.fields[0], line, "N");
            const int count = engine_->Scenes().SceneCount();
            if (n != std::floor(n) || n < 0 || n >= count) {
                throw ScriptError(line.number, fmt::format("there is no scene {} (the list has "
                                                           "{}: 0 to {})",
                                                           *line.fields[0], count, count - 1));
            }
            c.scene = static_cast<int>(n);
        } else if (cmd == "clock") {
            Arity(line, 1, 1, "clock YYYY-MM-DDTHH:MM:SS");
            auto utc = host::ParseLocalTime(Text(line.fields[0], line, "the time"));
            if (!utc) {
                throw ScriptError(line.number,
                                  fmt::format("'{}' is not a local time YYYY-MM-DDTHH:MM:SS that "
                                              "this zone has",
                                              *line.fields[0]));
            }
            c.clock = *utc;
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
                throw ScriptError(line.number, fmt::format("{}: {}", cmd, e.what()));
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

    void Execute(Command& c) {
        host::Engine& e = *engine_;
        const ScriptLine& line = c.line;
        const std::string& cmd = line.command;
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
            e.Guarded([&] { WriteField(e, c.member, c.value); });
        } else if (cmd == "watch") {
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

    // Records each watched field whose value changed since it was last recorded.
    void Observe() {
        for (Watch& w : watches_) {
            auto now = ReadMember(*engine_, w.member);
            if (now && (!w.last || *now != *w.last)) {
                timeline_.Field(engine_->Now(), w.member.written, *now);
                w.last = std::move(now);
            }
        }
    }

    std::vector<std::pair<std::string, std::optional<json>>> Finals() const {
        std::vector<std::pair<std::string, std::optional<json>>> out;
        for (const Watch& w : watches_)
            out.emplace_back(w.member.written, ReadMember(*engine_, w.member));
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

PlayResult RunPlay(const PlayOptions& options) {
    PlayResult result;
    std::vector<ScriptLine> lines;
    try {
        lines = ReadScript(options.script);
    } catch (const ScriptError& e) {
        result.exitStatus = 2;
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
