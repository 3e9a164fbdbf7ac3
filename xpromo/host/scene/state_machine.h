#pragma once
// The state machine: named states, each with its list of actions, a start state entered when
// the component starts, and GoTo by name. Scenes declare it as
//
//   {"type": "StateMachine", "fields": {"startState": "Idle", "states": [
//     {"name": "Idle", "actions": []},
//     {"name": "Swap", "actions": [{"type": "SwapSpriteRandom", "inputs": {"Repeat": true}}]}]}}
#include <memory>
#include <string>
#include <vector>

#include "xpromo/platform/fsm/fsm.h"
#include "xpromo/platform/fsm/fsm_registry.h"
#include "xpromo/platform/object.h"

namespace xpromo::host {

// The states of one machine as the scene declared them, with their action objects.
struct StateTable {
    struct State {
        std::string name;
        std::vector<std::unique_ptr<platform::fsm::Action>> actions;
    };
    std::vector<State> states;
    std::shared_ptr<const nlohmann::json> source;  // the scene's value, for reading it back
};

class StateMachine final : public platform::Component, public platform::fsm::Runtime {
public:
    std::string startState;  // empty: no state until a GoTo
    StateTable states;

    void Start() override;
    // Exits the active state's actions, then enters the named state's; the same state is left
    // and entered again. Throws std::invalid_argument for a name that is not a state.
    void GoTo(const std::string& state);

    // Empty before the first state is entered.
    const std::string& ActiveState() const;
    // Every action of the active state has signalled that it finished this visit.
    bool StateFinished() const;

    // platform::fsm::Runtime
    platform::GameObject& Owner() override;
    platform::RandomSource& Random() override;
    void Finished(platform::fsm::Action& action) override;
    void ActionError(const platform::fsm::Action& action, std::string_view text) override;

    static void Describe(platform::TypeInfo<StateMachine>& t);

private:
    // Runs one action hook; what escapes it is an action error.
    void RunAction(platform::fsm::Action& action, void (platform::fsm::Action::*hook)());

    // Index into states.states, -1 before the first entry. Set by GoTo before it enters.
    int active_ = -1;
    // One flag per action of the active state: cleared on entry, set by Finished.
    std::vector<bool> finished_;
};

}  // namespace xpromo::host

namespace xpromo::platform::detail {

// A scene writes the states as a list of {"name", "actions": [{"type", "inputs"}]}.
template <>
struct FieldTraits<host::StateTable> {
    static constexpr FieldKind kind = FieldKind::Json;
    static host::StateTable From(const Value& v, const std::string& name);
    static Value To(const host::StateTable& v);
};

}  // namespace xpromo::platform::detail
