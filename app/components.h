#pragma once
// Every component class of the system, for the hosts that build scenes by type name.
#include "platform/registry.h"

namespace app {

// Adds every subsystem's classes to `registry`; calling it again changes nothing.
void RegisterComponents(platform::Registry& registry);

}  // namespace app
