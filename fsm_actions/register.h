#pragma once
// The state-machine action classes, for an action registry.
#include "platform/fsm_registry.h"

namespace fsm_actions {

// Adds SwapSpriteRandom to `registry`; calling it again changes nothing.
void Register(platform::fsm::ActionRegistry& registry);

}  // namespace fsm_actions
