#pragma once
#include "platform/registry.h"

namespace board {

// Adds Board and BoardAdsVesmora to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace board
