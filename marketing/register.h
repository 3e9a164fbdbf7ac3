#pragma once
// Adds the marketing hooks to a registry.
#include "platform/registry.h"

namespace marketing {

// Adds IgaworksReset, IgaworksLiveOps, AdbrixNewUser and AdbrixRetention to `registry`;
// calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace marketing
