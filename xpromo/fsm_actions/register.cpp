// The state-machine action classes, for an action registry.
#include "xpromo/fsm_actions/register.h"

#include "xpromo/fsm_actions/swap_sprite_random.h"

namespace xpromo::fsm_actions {

void Register(platform::fsm::ActionRegistry& registry) {
    registry.Add<SwapSpriteRandom>();
}

}  // namespace xpromo::fsm_actions
