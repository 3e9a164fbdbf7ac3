#pragma once
// The state-machine action classes, for an action registry.
#include "xpromo/platform/fsm/fsm_registry.h"

namespace xpromo::fsm_actions {

// Adds SwapSpriteRandom to `registry`; calling it again changes nothing.
void Register(platform::fsm::ActionRegistry& registry);

}  // namespace xpromo::fsm_actions
