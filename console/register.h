#pragma once
// The SDK test console's screens in the registry.
#include "platform/registry.h"

namespace console {

// Adds StartScene, SecondScene and TestScene to `registry`; calling it again changes nothing.
void Register(platform::Registry& registry);

}  // namespace console
