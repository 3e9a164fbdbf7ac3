#pragma once
// A test world with the simulated marketing SDK installed and the marketing hooks registered,
// and the SDK's journal as one "call[args]" text a record.
#include <string>
#include <vector>

#include "tests/support/test_world.h"
#include "xpromo/host/sim/sim_marketing.h"
#include "xpromo/marketing/register.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::support {

class MarketingWorld {
public:
    MarketingWorld() : sdk_(world_.Engine().Journal(), world_.Engine().Log()) {
        marketing::Register(platform::Registry::Global());
        world_.Engine().Sdks().Install<platform::MarketingSdk>(&sdk_);
    }

    TestWorld& World() { return world_; }
    host::Engine& Engine() { return world_.Engine(); }
    host::SimMarketingSdk& Sdk() { return sdk_; }

    // Loads a scene given as JSON text as the current scene.
    void LoadJson(std::string json) { Engine().LoadScene(Engine().AddSceneJson(std::move(json))); }

    // The marketing journal, one "call[args]" text a record: `set_user_id["id"]`.
    std::vector<std::string> Journal() {
        std::vector<std::string> out;
        for (const host::JournalRecord& r : world_.Engine().Journal().Records()) {
            if (r.sdk == "marketing")
                out.push_back(r.call + r.args.dump());
        }
        return out;
    }

private:
    // The SDK is declared after the world, so it stops its thread before the engine goes.
    TestWorld world_;
    host::SimMarketingSdk sdk_;
};

}  // namespace xpromo::support
