#pragma once
// Registration of the ad placements.
#include "platform/registry.h"

namespace ads {

// Adds RewardAdmob and Admob to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace ads
