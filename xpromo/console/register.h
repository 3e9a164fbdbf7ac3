#pragma once
// The SDK test console's screens in the registry.
#include "xpromo/platform/registry.h"

namespace xpromo::console {

// Adds StartScene, SecondScene and TestScene to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace xpromo::console
