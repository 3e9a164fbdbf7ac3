// The simulated marketing SDK in a play run, and its script command.
#include "app/play/sdks/play_marketing.h"

#include "xpromo/host/sim/marketing_callback.h"
#include "xpromo/host/sim/sim_marketing.h"

namespace xpromo::app {

namespace {

// Check and Run share one parser, so a line accepted when the script is read is parsed by the same
// rules when it runs.
class MarketingPlaySdk final : public PlaySdk {
public:
    explicit MarketingPlaySdk(host::Engine& engine) : sim_(engine.Journal(), engine.Log()) {
        // The engine is given the address of sim_, so this object must stay alive while the engine
        // uses the SDK.
        engine.Sdks().Install<platform::MarketingSdk>(&sim_);
    }

    std::string_view Word() const override { return "marketing"; }

    // The parsed callback is dropped; a bad line shows itself by the parser's exception.
    void Check(const std::vector<ScriptField>& fields) const override {
        host::ParseMarketingCallback(fields);
    }

    void Run(const std::vector<ScriptField>& fields) override {
        sim_.DeliverAndWait(host::ParseMarketingCallback(fields));
    }

    void Report(PlayReport& report) const override {
        report["marketing"] = {{"plugin_initialised", sim_.PluginInitialised()}};
    }

private:
    host::SimMarketingSdk sim_;
};

}  // namespace

std::unique_ptr<PlaySdk> MakeMarketingPlaySdk(const PlayEnvironment& env) {
    return std::make_unique<MarketingPlaySdk>(env.engine);
}

}  // namespace xpromo::app
