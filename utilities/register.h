#pragma once
// The game utilities' component classes, for a registry.
#include "platform/registry.h"

namespace utilities {

// Adds TimeGet, NSleep_Resolution and Scroller to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace utilities
