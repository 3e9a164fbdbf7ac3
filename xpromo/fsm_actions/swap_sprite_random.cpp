// SwapSpriteRandom: a weighted random sprite on each entry of the state, with no repeats.
#include "xpromo/fsm_actions/swap_sprite_random.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

namespace xpromo::fsm_actions {

namespace {

constexpr int kDefaultEntries = 3;
constexpr float kDefaultWeight = 1.0f;
// Draws allowed in one entry in no-repeat mode: weights with fewer than two positive entries
// would otherwise draw for ever.
constexpr int kMaxDraws = 1000;

std::vector<float> Values(const std::vector<platform::fsm::FloatVar>& weights) {
    std::vector<float> out;
    for (const auto& w : weights)
        out.push_back(w.value);
    return out;
}

}  // namespace

void SwapSpriteRandom::Reset() {
    gameObject = {};
    sprites.assign(kDefaultEntries, nullptr);
    weights.assign(kDefaultEntries, {kDefaultWeight});
    resetOnExit = {false};
    Repeat = {false};
}

void SwapSpriteRandom::Enter() {
    platform::GameObject* target = Resolve(gameObject);
    if (!target)
        return;
    auto* renderer = target->GetComponent<platform::SpriteRenderer>();
    spriteRenderer = renderer ? renderer->WeakAs<platform::SpriteRenderer>()
                              : platform::WeakRef<platform::SpriteRenderer>();
    if (!renderer) {
        LogError("SwapSingleSprite: Missing SpriteRenderer!");
        return;
    }
    _orig = renderer->sprite;
    SwapSprites();
    Finish();
}

void SwapSpriteRandom::SwapSprites() {
    if (sprites.empty())
        return;
    if (Repeat.value) {
        randomIndex = platform::fsm::WeightedRandomIndex(weights, Random());
    } else {
        int draws = 0;
        do {
            if (++draws > kMaxDraws) {
                throw std::runtime_error(fmt::format(
                    "no new entry in {} draws with weights ({}); without Repeat at least two "
                    "weights must be positive",
                    kMaxDraws, fmt::join(Values(weights), ", ")));
            }
            randomIndex = platform::fsm::WeightedRandomIndex(weights, Random());
        } while (randomIndex == lastIndex);
        lastIndex = randomIndex;
    }
    if (randomIndex == -1)
        return;
    if (static_cast<std::size_t>(randomIndex) >= sprites.size()) {
        throw std::out_of_range(fmt::format("drawn index {} has no entry in sprites ({} entries)",
                                            randomIndex, sprites.size()));
    }
    spriteRenderer->sprite = sprites[static_cast<std::size_t>(randomIndex)];
}

void SwapSpriteRandom::Exit() {
    if (!resetOnExit.value)
        return;
    platform::SpriteRenderer* renderer = spriteRenderer.Get();
    if (!renderer)
        throw std::logic_error("resetOnExit: no SpriteRenderer to put the sprite back on");
    renderer->sprite = _orig;
}

void SwapSpriteRandom::Describe(platform::fsm::ActionType<SwapSpriteRandom>& t) {
    t.Name("SwapSpriteRandom")
        .Category("sprite")
        .Tooltip(
            "Replaces the sprite of a target scene object by a random one; the object needs a "
            "SpriteRenderer.")
        .Input("gameObject", &SwapSpriteRandom::gameObject)
        .Required()
        .NeedsComponent("SpriteRenderer")
        .Input("sprites", &SwapSpriteRandom::sprites)
        .InList("Sprites", "Sprite")
        .Input("weights", &SwapSpriteRandom::weights)
        .InList("Sprites", "Weight")
        .Slider(0, 1)
        .Input("resetOnExit", &SwapSpriteRandom::resetOnExit)
        .Input("Repeat", &SwapSpriteRandom::Repeat);
}

}  // namespace xpromo::fsm_actions
