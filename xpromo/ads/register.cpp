/*
 * Adds the rewarded and the interstitial ad components to a registry in one call.
 */
#include "xpromo/ads/register.h"

#include "xpromo/ads/admob.h"
#include "xpromo/ads/reward_admob.h"

namespace xpromo::ads {

void Register(platform::Registry& registry) {
    registry.Add<RewardAdmob>();
    registry.Add<Admob>();
}

}  // namespace xpromo::ads
