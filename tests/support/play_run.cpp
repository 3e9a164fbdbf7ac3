/*
 * Sets up play with scene files and a fixed seed, runs it in-process and picks values out of its
 * JSON report. The report readers use at(), so a missing key throws instead of passing as empty.
 */
#include "tests/support/play_run.h"

#include <fstream>

namespace xpromo::support {

PlayRun::PlayRun(std::vector<std::string> scenes) {
    options_.seed = 1;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        auto path = folder_->Path() / ("scene" + std::to_string(i) + ".json");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Run reads it.
        std::ofstream(path, std::ios::binary) << scenes[i];
        options_.scenes.push_back(path);
    }
}

PlayRun PlayRun::FromSamples(const std::vector<std::string>& relativePaths) {
    PlayRun run;
    run.options_.seed = 1;
    for (const auto& p : relativePaths)
        run.options_.scenes.push_back(std::filesystem::path(XPROMO_SOURCE_DIR) / p);
    return run;
}

app::PlayResult PlayRun::Run(const std::string& script) {
    // Only the script changes, so one object can run several scripts on the same scenes and
    // options.
    options_.script = script;
    return app::RunPlay(options_);
}

std::vector<std::string> LogTexts(const app::PlayReport& report) {
    std::vector<std::string> out;
    for (const auto& r : report.at("log"))
        out.push_back(r.at("text").get<std::string>());
    return out;
}

std::vector<std::string> JournalLines(const app::PlayReport& report, const std::string& sdk) {
    std::vector<std::string> out;
    for (const auto& r : report.at("sdk")) {
        if (r.at("sdk") == sdk)
            out.push_back(r.at("call").get<std::string>() + " " + r.at("args").dump());
    }
    return out;
}

app::PlayReport LastValue(const app::PlayReport& report, const std::string& name) {
    // Starts as JSON null and is overwritten by each match, so the latest record wins.
    app::PlayReport last;
    for (const auto& f : report.at("fields")) {
        if (f.at("name") == name)
            last = f.at("value");
    }
    return last;
}

}  // namespace xpromo::support
