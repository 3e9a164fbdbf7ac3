#pragma once
// A play script's commands against an engine: each line checked against the scenes and the
// SDKs before anything runs, then run when the caller's clock says its time has come, with
// the watched fields and the expectations. Virtual time (play) and the real clock (the
// console's window) drive it alike.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/play/expect/expectations.h"
#include "app/play/play_report.h"
#include "app/play/play_script.h"
#include "app/play/play_targets.h"
#include "app/play/sdks/play_sdk.h"
#include "xpromo/host/services/wall_clock.h"

namespace xpromo::app {

class ScriptSession {
public:
    // `sceneSprites` holds each scene file's "sprites" names, by scene index.
    ScriptSession(host::Engine& engine, const std::vector<std::unique_ptr<PlaySdk>>& sdks,
                  Timeline& timeline, std::vector<std::vector<std::string>> sceneSprites);
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    // Checks every line; throws ScriptError naming the first bad one.
    void Prepare(const std::vector<ScriptLine>& lines);
    // The time of the next line to run; nullopt once every line ran.
    std::optional<double> NextTime() const;
    // Runs the next line (between frames, on the main thread), then observes.
    void RunNext();
    // Records watched fields that changed and re-checks waiting expectations; after every item
    // the engine runs.
    void Observe();
    // Decides the expectations still open; once, at the end of the run.
    void Finish();

    // One second after the last line.
    double DefaultEnd() const;
    const Expectations& Results() const { return expectations_; }
    // Each watch's value now, nullopt when its target is gone.
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> Finals() const;
    // Also called with each expectation's result as it is decided.
    void OnDecided(std::function<void(const ExpectResult&)> listener);

private:
    // A line made ready to run: the command's parsed parts.
    struct Command {
        ScriptLine line;
        MemberRef member;        // call, set, watch
        nlohmann::json value;    // set
        double x = 0, y = 0;     // tap
        int scene = 0;           // scene
        host::SystemTime clock;  // clock
        PlaySdk* sdk = nullptr;
        std::size_t expectation = 0;  // expect: its handle in expectations_
    };
    struct Watch {
        MemberRef member;
        std::optional<nlohmann::json> last;
    };

    Command PrepareLine(const ScriptLine& line);
    void Execute(Command& c);
    std::string SdkWords() const;
    const std::vector<std::string>& LoadedSprites() const;

    host::Engine& engine_;
    const std::vector<std::unique_ptr<PlaySdk>>& sdks_;
    Timeline& timeline_;
    std::vector<std::vector<std::string>> sceneSprites_;
    std::vector<Command> commands_;
    std::size_t next_ = 0;  // the next command to run
    double lastLineTime_ = 0;
    std::vector<Watch> watches_;
    Expectations expectations_;
    std::function<void(const ExpectResult&)> decided_;
};

// What a run needs from its scene files before it builds the engine.
struct ScenesInUse {
    std::vector<std::vector<std::string>> sprites;  // each file's "sprites" names
    std::set<std::string> sdks;                     // the SDKs their classes use
    // The engine's afterFirstSceneLoad filter: a build without an SDK's components never
    // calls into that SDK.
    std::function<bool(const platform::ClassInfo&)> RunsAfterFirstSceneLoad() const;
};

// Reads the files with the registry's classes; a file that is not JSON names nothing (loading
// it reports the problem).
ScenesInUse ReadScenesInUse(const std::vector<std::filesystem::path>& scenes);

}  // namespace xpromo::app
