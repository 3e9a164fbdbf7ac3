// The requests the first and the test screen share: push toggle, client pushes, cohort,
// targeting.
#include "xpromo/console/shared_requests.h"

#include "xpromo/console/shared_handlers.h"

namespace xpromo::console {

// Sends the fixed sample requests that both screens use, so their buttons and start-up produce the
// same SDK calls. The SDK, the logger and the push flag all belong to the caller. The toggle flips
// the flag before using it, so a first press from false asks for true and logs "True".
void TogglePushService(bool& pushSwitch, platform::MarketingSdk& sdk, platform::Logger& log) {
    pushSwitch = !pushSwitch;
    sdk.PushService(pushSwitch);
    log.Info(std::string("enableService : ") + (pushSwitch ? "True" : "False"));
}

void SendNormalClientPush(platform::MarketingSdk& sdk) {
    sdk.ClientPushNormal(std::int64_t{1}, "Velto Normal Push", 1, true);
    sdk.SetTargetingData("int", std::int32_t{10});
}

void SendBigTextClientPush(platform::MarketingSdk& sdk) {
    sdk.ClientPushBigText(std::int64_t{1}, "Velto Big Push", "Big title", "Bit text",
                          "summary text", 1, true);
}

void SendCustomCohort(platform::MarketingSdk& sdk) {
    sdk.SetCustomCohort(1, "address_1");
}

void SendStartUpTargeting(platform::MarketingSdk& sdk, platform::Logger& log) {
    // The banner spells out the group and value itself, so it must be changed together with
    // kTargetingGroup and kTargetingValue.
    log.Info(kTargetingBanner);
    sdk.SetTargetingData(std::string(kTargetingGroup), std::string(kTargetingValue));
}

}  // namespace xpromo::console
