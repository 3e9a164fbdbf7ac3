/*
 * Registers both ad types here, so users of register.h need not include their headers.
 */
#include "ads/register.h"

#include "ads/admob.h"
#include "ads/reward_admob.h"

namespace ads {

void Register(platform::Registry& registry) {
    registry.Add<RewardAdmob>();
    registry.Add<Admob>();
}

}  // namespace ads
