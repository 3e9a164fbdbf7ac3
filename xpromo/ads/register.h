#pragma once
// Registration of the ad placements.
#include "xpromo/platform/registry.h"

namespace xpromo::ads {

// Adds RewardAdmob and Admob to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace xpromo::ads
