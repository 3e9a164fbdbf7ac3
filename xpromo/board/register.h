#pragma once
#include "xpromo/platform/registry.h"

namespace xpromo::board {

// Adds Board and BoardAdsVesmora to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace xpromo::board
