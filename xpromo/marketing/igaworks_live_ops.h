#pragma once
// The hook that gives the marketing SDK its user id and starts live-ops once a launch, and
// closes the SDK's session while the app is paused.
#include <string_view>

#include "xpromo/platform/component.h"

namespace xpromo::marketing {

// The stored setting that overrides the user id; without it every install shares kDefaultUserId.
inline constexpr std::string_view kUserIdSetting = "marketing.user_id";
inline constexpr std::string_view kDefaultUserId = "Xadzoiuiz_Qxbt=";

class IgaworksLiveOps : public platform::Component {
public:
    static void Describe(platform::TypeInfo<IgaworksLiveOps>& t);

private:
    // Called by the engine alone, once a launch after the first scene has loaded, whether or
    // not a scene holds this component: sets the user id, then initialises live-ops.
    static void LiveOps();
    // Paused: ends the SDK session. Resumed: starts one, then resumes live-ops.
    void OnApplicationPause(bool paused) override;
};

}  // namespace xpromo::marketing
