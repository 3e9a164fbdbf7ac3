// The hook that gives the marketing SDK its user id and starts live-ops once a launch, and
// closes the SDK's session while the app is paused.
#include "xpromo/marketing/igaworks_live_ops.h"

#include <stdexcept>
#include <string>

#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::marketing {

void IgaworksLiveOps::LiveOps() {
    platform::Engine* engine = platform::Engine::Current();
    if (!engine)
        throw std::logic_error("IgaworksLiveOps.LiveOps: no engine is running");
    auto& sdk = engine->Sdks().Get<platform::MarketingSdk>();
    sdk.SetUserId(engine->Settings().GetString(kUserIdSetting, kDefaultUserId));
    sdk.LiveOpsInit();
}

void IgaworksLiveOps::OnApplicationPause(bool paused) {
    auto& sdk = Sdk<platform::MarketingSdk>();
    if (paused) {
        sdk.EndSession();
    } else {
        sdk.StartSession();
        sdk.LiveOpsResume();
    }
}

void IgaworksLiveOps::Describe(platform::TypeInfo<IgaworksLiveOps>& t) {
    t.Name("IgaworksLiveOps").Uses("marketing").AfterFirstSceneLoad(&IgaworksLiveOps::LiveOps);
}

}  // namespace xpromo::marketing
