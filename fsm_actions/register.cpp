// The state-machine action classes, for an action registry.
#include "fsm_actions/register.h"

#include "fsm_actions/swap_sprite_random.h"

namespace fsm_actions {

void Register(platform::fsm::ActionRegistry& registry) {
    registry.Add<SwapSpriteRandom>();
}

}  // namespace fsm_actions
