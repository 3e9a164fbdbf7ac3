#pragma once
// Every component class of the system, for the hosts that build scenes by type name.
#include "xpromo/platform/registry.h"

namespace xpromo::app {

// Adds every subsystem's classes to `registry`; calling it again changes nothing.
void RegisterComponents(platform::Registry& registry);

}  // namespace xpromo::app
