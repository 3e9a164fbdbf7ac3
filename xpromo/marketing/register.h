#pragma once
// Adds the marketing hooks to a registry.
#include "xpromo/platform/registry.h"

namespace xpromo::marketing {

// Adds IgaworksReset, IgaworksLiveOps, AdbrixNewUser and AdbrixRetention to `registry`;
// calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace xpromo::marketing
