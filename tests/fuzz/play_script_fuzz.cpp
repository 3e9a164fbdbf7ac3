// Any bytes as a play script, read and then run for a virtual second against a scene with the
// ads and marketing components: a bad script is exit status 2 naming its line, a good one runs
// (status 1 only when an expectation failed); nothing crashes, hangs or throws out of the run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/play/play.h"
#include "app/play/play_script.h"

namespace {

const char* const kScene = R"({"name": "fuzz", "objects": [
  {"name": "Ads", "components": [{"type": "RewardAdmob"}]},
  {"name": "Marketing", "components": [{"type": "IgaworksLiveOps"}]},
  {"name": "Box", "position": [1, 2, 3]}]})";

const std::filesystem::path& ScenePath() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("xpromo-play-fuzz-" + std::to_string(getpid()) + ".json");
        std::ofstream(p) << kScene;
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xpromo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)app::ReadScript(text);
    } catch (const app::ScriptError& e) {
        if (std::string_view(e.what()).rfind("script line ", 0) != 0)
            __builtin_trap();
        return 0;
    }
    app::PlayOptions options;
    options.scenes = {ScenePath()};
    options.script = text;
    options.seed = 1;
    options.until = 1.0;
    options.fps = 10;
    const app::PlayResult result = app::RunPlay(options);
    // Status 1 only for a run that took place and had an expectation fail.
    bool expectationFailed = false;
    if (result.ran) {
        for (const auto& e : result.report.at("expectations"))
            expectationFailed = expectationFailed || !e.at("ok").get<bool>();
    }
    if (result.exitStatus == 1 && !expectationFailed)
        __builtin_trap();
    if (result.exitStatus != 0 && result.exitStatus != 1 && result.exitStatus != 2)
        __builtin_trap();
    if (result.exitStatus == 2 && result.failure.empty())
        __builtin_trap();
    return 0;
}
