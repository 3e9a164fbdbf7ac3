// The attribution-event hooks the game's state-machine graphs call: a first-time experience
// and a retention event, each named by the scene.
#include "xpromo/marketing/adbrix_events.h"

#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::marketing {

void AdbrixNewUser::Send() {
    Sdk<platform::MarketingSdk>().FirstTimeExperience(Flag);
}

void AdbrixNewUser::Describe(platform::TypeInfo<AdbrixNewUser>& t) {
    t.Name("AdbrixNewUser")
        .Uses("marketing")
        .Field("Flag", &AdbrixNewUser::Flag)
        .Operation("Send", &AdbrixNewUser::Send);
}

void AdbrixRetention::Send() {
    Sdk<platform::MarketingSdk>().Retention(Flag);
}

void AdbrixRetention::Describe(platform::TypeInfo<AdbrixRetention>& t) {
    t.Name("AdbrixRetention")
        .Uses("marketing")
        .Field("Flag", &AdbrixRetention::Flag)
        .Operation("Send", &AdbrixRetention::Send);
}

}  // namespace xpromo::marketing
