// The state-machine runtime as its actions see it: the action base and the weighted draw.
#include "xpromo/platform/fsm/fsm.h"

#include <stdexcept>

#include "xpromo/platform/fsm/fsm_registry.h"

namespace xpromo::platform::fsm {

// SetClass and Bind are separate steps: this checks only the first, Bound only the second.
const ActionClass& Action::Class() const {
    if (!class_)
        throw std::logic_error("a state-machine action runs outside a state machine");
    return *class_;
}

Runtime& Action::Bound() const {
    if (!runtime_)
        throw std::logic_error("a state-machine action runs outside a state machine");
    return *runtime_;
}

GameObject& Action::Owner() const {
    return Bound().Owner();
}

GameObject* Action::Resolve(const OwnerOrObject& target) const {
    switch (target.choice) {
        case OwnerOrObject::Choice::None:
            return nullptr;
        case OwnerOrObject::Choice::Owner:
            return &Owner();
        case OwnerOrObject::Choice::Object:
            return target.object.value.Get();
    }
    // Reached only when choice holds a value outside the enum.
    return nullptr;
}

RandomSource& Action::Random() const {
    return Bound().Random();
}

void Action::Finish() {
    Bound().Finished(*this);
}

void Action::LogError(std::string_view text) const {
    Bound().ActionError(*this, text);
}

// Weights 1, 0, 3 total 4. A draw of 2.5 fails against 1 and becomes 1.5, fails against 0, then
// passes against 3, giving index 2. The strict comparison keeps a zero weight from being picked
// even when r is exactly 0 there. With non-negative weights r never drops below 0, as a weight is
// subtracted only when r is at least as large.
int WeightedRandomIndex(std::span<const FloatVar> weights, RandomSource& random) {
    float total = 0;
    for (const FloatVar& w : weights)
        total += w.value;
    float r = random.Range(0.0f, total);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (r < weights[i].value)
            return static_cast<int>(i);
        r -= weights[i].value;
    }
    return -1;
}

}  // namespace xpromo::platform::fsm
