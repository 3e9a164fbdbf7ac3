#pragma once
// The game utilities' component classes, for a registry.
#include "xpromo/platform/registry.h"

namespace xpromo::utilities {

// Adds TimeGet, NSleep_Resolution and Scroller to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace xpromo::utilities
