#pragma once
// The requests that the first and the test screen share: the push-service toggle, the client
// pushes, the custom cohort and the start-up targeting data.
#include "xpromo/platform/log.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::console {

// Flips `pushSwitch`, asks the SDK to enable or disable the push service to match, and logs
// the new value.
void TogglePushService(bool& pushSwitch, platform::MarketingSdk& sdk, platform::Logger& log);

// The two requests of "NormalClientPushEvent" and the one of "BigTextClientPush", the same on
// both screens.
void SendNormalClientPush(platform::MarketingSdk& sdk);
void SendBigTextClientPush(platform::MarketingSdk& sdk);
// Cohort slot 1, "address_1".
void SendCustomCohort(platform::MarketingSdk& sdk);
// The targeting data the start-up banner names, logged first.
void SendStartUpTargeting(platform::MarketingSdk& sdk, platform::Logger& log);

}  // namespace xpromo::console
