// SwapSpriteRandom: a weighted random sprite on each entry of the state, with no repeats.
#include "xpromo/fsm_actions/swap_sprite_random.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

namespace xpromo::fsm_actions {

namespace {

constexpr int kDefaultEntries = 3;
constexpr float kDefaultWeight = 1.0f;
// Draws of the plain loop in one entry in no-repeat mode; past them the entry draws among the
// other entries directly, so a rare new entry (weights such as 1 and 0.001) costs no more.
constexpr int kMaxDraws = 1000;

std::vector<float> Values(const std::vector<platform::fsm::FloatVar>& weights) {
    std::vector<float> out;
    for (const auto& w : weights)
        out.push_back(w.value);
    return out;
}

// An entry the weighted draw can return: a positive weight (NaN is not).
bool Drawable(const platform::fsm::FloatVar& w) {
    return w.value > 0;
}

// True when a draw can give an entry other than `shown` (-1 when none is on show).
bool CanDrawOther(const std::vector<platform::fsm::FloatVar>& weights, int shown) {
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (Drawable(weights[i]) && static_cast<int>(i) != shown)
            return true;
    }
    return false;
}

// The weighted draw among the entries other than `shown`: what the loop of redraws converges
// to. Needs CanDrawOther; sums in double, so it never returns -1.
int DrawOther(const std::vector<platform::fsm::FloatVar>& weights, int shown,
              platform::RandomSource& random) {
    double total = 0;
    int lastCandidate = -1;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (Drawable(weights[i]) && static_cast<int>(i) != shown) {
            total += weights[i].value;
            lastCandidate = static_cast<int>(i);
        }
    }
    double r = static_cast<double>(random.Range(0.0f, 1.0f)) * total;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (!Drawable(weights[i]) || static_cast<int>(i) == shown)
            continue;
        if (r < weights[i].value)
            return static_cast<int>(i);
        r -= weights[i].value;
    }
    return lastCandidate;  // r at the very top of the range, or an infinite weight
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
        // The broken limit: no draw could ever end the loop.
        if (!CanDrawOther(weights, lastIndex)) {
            throw std::runtime_error(
                lastIndex < 0
                    ? fmt::format("no entry can be drawn with weights ({}); without Repeat at "
                                  "least two weights must be positive",
                                  fmt::join(Values(weights), ", "))
                    : fmt::format("no entry other than {}, the one on show, can be drawn with "
                                  "weights ({}); without Repeat at least two weights must be "
                                  "positive",
                                  lastIndex, fmt::join(Values(weights), ", ")));
        }
        int draws = 0;
        do {
            randomIndex = ++draws > kMaxDraws
                              ? DrawOther(weights, lastIndex, Random())
                              : platform::fsm::WeightedRandomIndex(weights, Random());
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
