// The play runner: builds the engine for a run, checks the script against the scenes and the
// SDKs, runs its lines between frames on virtual time and collects the report.
#include "app/play/play.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <set>

#include "app/components.h"
#include "app/play/play_report.h"
#include "app/play/play_script.h"
#include "app/play/play_session.h"
#include "xpromo/host/services/services.h"
#include "xpromo/host/services/wall_clock.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// Carries out a single play. Run moves the script lines out and tears down the engine, so each
// Runner is good for one call.
class Runner {
public:
    Runner(const PlayOptions& options, std::vector<ScriptLine> lines)
        : options_(options), lines_(std::move(lines)) {}

    PlayResult Run() {
        // The report names the seed actually used, also when it was drawn at random here.
        const std::uint64_t seed = options_.seed ? *options_.seed : std::random_device{}();
        RegisterComponents(platform::Registry::Global());
        const ScenesInUse scenes = ReadScenesInUse(options_.scenes);

        host::EngineOptions eo;
        eo.clock = host::ClockKind::Virtual;
        eo.frameSeconds = 1.0 / options_.fps;
        eo.dataFolder = options_.dataFolder;
        eo.persistentSettings = true;
        eo.screenWidth = options_.screenWidth;
        eo.screenHeight = options_.screenHeight;
        eo.seed = seed;
        // This looks at lines_ before Prepare receives them by move. Log and sdk expectations read
        // the engine's records, so these are kept for a script with `expect` lines even when the
        // caller wants none. The timeline serves no expectation and follows keepRecords alone.
        const bool expects = std::any_of(lines_.begin(), lines_.end(),
                                         [](const ScriptLine& l) { return l.command == "expect"; });
        eo.keptRecords = options_.keepRecords || expects ? kKeptReportRecords : 0;
        timeline_.SetLimit(options_.keepRecords ? kKeptReportRecords : 0);
        eo.runAfterFirstSceneLoad = scenes.RunsAfterFirstSceneLoad();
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
            // The clock is set before the first scene loads, so its components start with the
            // requested time.
            engine_->SetWallClock(*utc);
        }
        session_ = std::make_unique<ScriptSession>(*engine_, sdks_, timeline_, scenes.sprites);
        // Whatever Prepare throws ends the run before any scene is loaded.
        session_->Prepare(std::move(lines_));

        timeline_.Attach(*engine_);
        engine_->LoadScene(0);
        // The observer uses session_, so the session must exist before this and the observer must
        // be cleared before it goes.
        engine_->SetObserver([this] { session_->Observe(); });

        const double end = options_.until ? *options_.until : session_->DefaultEnd();
        // A line due exactly at `end` still runs. Later lines are left, and Finish then fails
        // their expectations as not reached.
        while (const auto next = session_->NextTime()) {
            if (*next > end)
                break;
            RunBefore(*next);
            session_->RunNext();
        }
        // The stretch after the last line is also covered in steps that notice an interrupt,
        // before RunUntil completes the run.
        RunBefore(end);
        engine_->RunUntil(end);
        // Without --until the run goes on until the `within` expectations still open are
        // decided, at the latest at their deadline.
        if (!options_.until) {
            const Expectations& open = session_->Results();
            // With an end of 5 and an open deadline of 8, the run gets at most 3 more seconds and
            // stops sooner once nothing is open. With --until there is no extension, and Finish
            // fails what is still watching.
            if (const auto deadline = open.OpenDeadline(); deadline && *deadline > engine_->Now()) {
                engine_->RunUntil([this, &open] { return !open.OpenDeadline() || Interrupted(); },
                                  *deadline - engine_->Now());
                // The predicate above also stops on an interrupt; this turns that stop into the
                // exception, so that it is not taken for a normal end.
                CheckInterrupt();
            }
        }
        engine_->SetObserver(nullptr);
        session_->Finish();
        const Expectations& expectations = session_->Results();
        // The hook runs once the expectations are decided and while the engine is still alive.
        if (options_.runEnded)
            options_.runEnded(*engine_);

        PlayResult result;
        result.ran = true;
        // Failed expectations set the exit status but do not cut the result short: the report,
        // timeline and finals are still filled in below.
        if (const int failed = expectations.Failed(); failed > 0) {
            result.exitStatus = 1;
            result.failure =
                fmt::format("{} of {} expectations failed", failed, expectations.Results().size());
        }
        // The report and the finals are taken while the engine, session and SDKs still exist, so
        // this block must stay ahead of the resets.
        result.report = Report(seed);
        result.timeline = timeline_.TakeLines();
        result.droppedLines = timeline_.DroppedLines();
        result.finals = session_->Finals();
        timeline_.Detach(*engine_);
        session_.reset();
        // Components unsubscribe from the SDKs as they go, so the SDKs outlive the engine.
        engine_.reset();
        sdks_.clear();
        return result;
    }

private:
    // Runs the engine up to `time` in steps of a virtual second, so that an interrupt (Ctrl-C)
    // ends even a long run soon, through the normal teardown that removes its data folder.
    void RunBefore(double time) {
        constexpr double kInterruptCheckSeconds = 1.0;
        // From 0 to 2.5 the steps end at 1 and 2, and the call after the loop covers the last half
        // second. The loop ends only because each step moves Now forward.
        while (engine_->Now() + kInterruptCheckSeconds < time) {
            CheckInterrupt();
            engine_->RunBefore(engine_->Now() + kInterruptCheckSeconds);
        }
        CheckInterrupt();
        engine_->RunBefore(time);
    }

    bool Interrupted() const { return options_.interrupt && *options_.interrupt != 0; }

    // RunPlay catches this and makes the exit status from the signal number.
    void CheckInterrupt() const {
        if (Interrupted())
            throw PlayInterrupted(*options_.interrupt);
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
            // Errors appear twice in the report: in full under "log", and as bare texts here.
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
        // Finish has run by now, so every expectation of the script has a result to list.
        report["expectations"] = ExpectationsJson(session_->Results().Results());
        // The SDKs come after the common sections and write into the same report, so a key they
        // share with one above would touch that section.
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

    // Held by reference: the options must outlive the Runner, as they do in RunPlay.
    const PlayOptions& options_;
    std::vector<ScriptLine> lines_;
    // In this order, so that the engine goes first: its components log and unsubscribe from
    // the SDKs as they are destroyed.
    Timeline timeline_;
    std::vector<std::unique_ptr<PlaySdk>> sdks_;
    std::unique_ptr<host::Engine> engine_;
    std::unique_ptr<ScriptSession> session_;  // goes before the engine it drives
};

}  // namespace

PlayInterrupted::PlayInterrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}

// Turns the outcome of a play into an exit status: 2 for a script or arguments that cannot be
// used, 128 plus the signal number for an interrupt, and 1 for other errors or failed
// expectations. scriptFault tells a faulty script from the other causes of 2.
PlayResult RunPlay(const PlayOptions& options) {
    PlayResult result;
    std::vector<ScriptLine> lines;
    try {
        // The script is read first, so a faulty script is reported ahead of a missing scene.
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
        // The handlers go from special to general. PlayInterrupted and std::invalid_argument are
        // std::exception too, so behind the last handler they would end as status 1. An interrupt
        // with signal 2 gives 130.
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
