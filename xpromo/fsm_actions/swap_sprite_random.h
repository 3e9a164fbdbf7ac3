#pragma once
// SwapSpriteRandom: a state-machine action that shows a weighted random sprite from a list on
// its target's SpriteRenderer each time its state is entered, by default never the same entry
// twice in a row, and can put the earlier sprite back when the state is left.
#include <cstdint>
#include <vector>

#include "xpromo/platform/fsm/fsm_registry.h"
#include "xpromo/platform/ui/sprite.h"

namespace xpromo::fsm_actions {

class SwapSpriteRandom : public platform::fsm::Action {
public:
    platform::fsm::OwnerOrObject gameObject;  // whose SpriteRenderer changes
    std::vector<platform::SpriteRef> sprites;
    // Weight of the sprite with the same index; entries of sprites beyond these are never drawn.
    std::vector<platform::fsm::FloatVar> weights;
    platform::fsm::BoolVar resetOnExit;  // exit shows the sprite from before the entry again
    platform::fsm::BoolVar Repeat;       // false: never the same entry twice in a row

    void Reset() override;
    void Enter() override;
    void Exit() override;

    static void Describe(platform::fsm::ActionType<SwapSpriteRandom>& t);

private:
    // The weighted draw onto the renderer; throws when no-repeat mode could never draw a new
    // entry (fewer than two positive weights), or the drawn index has no sprite.
    void SwapSprites();

    // Looked up at each entry that found a target; none when that target had no renderer.
    platform::WeakRef<platform::SpriteRenderer> spriteRenderer;
    std::int32_t randomIndex = 0;  // the last draw
    // The last accepted draw in no-repeat mode; kept across visits and resets.
    std::int32_t lastIndex = -1;
    platform::SpriteRef _orig;  // what spriteRenderer showed at the last successful entry
};

}  // namespace xpromo::fsm_actions
