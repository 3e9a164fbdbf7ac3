#pragma once
// The state-machine runtime as its actions see it: the action base (reset, enter, exit, the
// finish signal, the action error log, owner lookup), typed variables, and the weighted draw.
//
// Rules every runtime keeps:
// - An action object lives as long as its state machine: what it keeps carries over from one
//   visit of its state to the next.
// - Reset gives the inputs their defaults; the runtime calls it once, when it creates the action,
//   before it applies the graph's values. Inputs a graph leaves out keep the reset defaults.
// - Each entry of the state calls Enter, each exit calls Exit, in the order the state lists its
//   actions. An exception escaping either becomes one action error line; the action then has
//   not finished, and the state's other actions still run.
#include <span>
#include <string>
#include <string_view>

#include "xpromo/platform/services.h"
#include "xpromo/platform/weak_ref.h"

namespace xpromo::platform {

class GameObject;

namespace fsm {

class Action;
struct ActionClass;

// What an action sees of the state machine that runs it.
class Runtime {
public:
    virtual ~Runtime() = default;
    // The scene object the state machine sits on.
    virtual GameObject& Owner() = 0;
    virtual RandomSource& Random() = 0;
    // The action has done its work for this visit of its state.
    virtual void Finished(Action& action) = 0;
    // One error line naming the state machine, the state and the action, then `text`.
    virtual void ActionError(const Action& action, std::string_view text) = 0;
};

struct FloatVar {
    float value = 0;
};

struct BoolVar {
    bool value = false;
};

// A scene object, or none; it reads as none once the object is destroyed.
struct ObjectVar {
    WeakRef<GameObject> value;
};

// A target that is either the state machine's owner or the object of a variable.
struct OwnerOrObject {
    enum class Choice { None, Owner, Object };
    Choice choice = Choice::None;
    ObjectVar object;  // read when choice is Object
};

class Action {
public:
    virtual ~Action() = default;
    virtual void Reset() {}
    virtual void Enter() {}
    virtual void Exit() {}

    // For the runtime: the class the action was created as, and the state machine that runs it.
    void SetClass(const ActionClass& actionClass) { class_ = &actionClass; }
    const ActionClass& Class() const;
    void Bind(Runtime& runtime) { runtime_ = &runtime; }

protected:
    // Each throws std::logic_error when the action runs outside a state machine.
    GameObject& Owner() const;
    // The object `target` names: none for no input or an empty variable.
    GameObject* Resolve(const OwnerOrObject& target) const;
    RandomSource& Random() const;
    void Finish();
    void LogError(std::string_view text) const;

private:
    Runtime& Bound() const;
    Runtime* runtime_ = nullptr;
    const ActionClass* class_ = nullptr;
};

// A weighted draw: the index of one weight, each with a chance proportional to its value. The
// weights are summed in index order as 32-bit floats, r is drawn uniformly from [0, total], and
// the result is the first i with r < weight[i] after subtracting the weights before it; -1 when
// there is none (no weights, all zero, or r equal to the total).
int WeightedRandomIndex(std::span<const FloatVar> weights, RandomSource& random);

}  // namespace fsm
}  // namespace xpromo::platform
