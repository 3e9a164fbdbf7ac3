// The state machine: named states with their actions, the start state, GoTo by name.
#include "xpromo/host/scene/state_machine.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace xpromo::host {

using platform::fsm::Action;

// An earlier GoTo wins: if a state was entered before this runs, the start state is not entered
// over it.
void StateMachine::Start() {
    if (active_ < 0 && !startState.empty())
        GoTo(startState);
}

void StateMachine::GoTo(const std::string& state) {
    // The name is looked up before anything is exited, so an unknown one throws with the active
    // state and its finished flags untouched.
    int next = -1;
    for (std::size_t i = 0; i < states.states.size(); ++i) {
        if (states.states[i].name == state)
            next = static_cast<int>(i);
    }
    if (next < 0) {
        throw std::invalid_argument(
            fmt::format("StateMachine on '{}': no state named '{}'", Object().Path(), state));
    }
    // The states field is public and may have been replaced since the last entry, so the old index
    // is checked before use.
    if (active_ >= 0 && static_cast<std::size_t>(active_) < states.states.size()) {
        // Exit runs while active_ and finished_ still describe the state being left, so an action
        // that signals or fails here is recorded and logged against that state.
        for (auto& action : states.states[static_cast<std::size_t>(active_)].actions)
            RunAction(*action, &Action::Exit);
    }
    // Both members must describe the new state before any Enter runs, because an action may call
    // Finished from inside its own Enter. Three actions give three false flags, and leftovers of
    // the previous visit are gone.
    active_ = next;
    auto& actions = states.states[static_cast<std::size_t>(next)].actions;
    finished_.assign(actions.size(), false);
    for (auto& action : actions)
        RunAction(*action, &Action::Enter);
}

const std::string& StateMachine::ActiveState() const {
    static const std::string none;
    if (active_ < 0 || static_cast<std::size_t>(active_) >= states.states.size())
        return none;
    return states.states[static_cast<std::size_t>(active_)].name;
}

bool StateMachine::StateFinished() const {
    // No active state counts as not finished, but an active state without actions is finished at
    // once, since the loop below finds no flag to wait for.
    if (ActiveState().empty())
        return false;
    for (bool f : finished_) {
        if (!f)
            return false;
    }
    return true;
}

platform::GameObject& StateMachine::Owner() {
    return Object();
}

platform::RandomSource& StateMachine::Random() {
    return Component::Random();
}

// Matches the action by address among those of the active state. A late signal from an action of a
// state already left finds no match and changes nothing.
void StateMachine::Finished(Action& action) {
    if (ActiveState().empty())
        return;
    auto& actions = states.states[static_cast<std::size_t>(active_)].actions;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].get() == &action)
            finished_[i] = true;
    }
}

void StateMachine::ActionError(const Action& action, std::string_view text) {
    Log().Error(fmt::format("StateMachine on '{}', state '{}', action '{}': {}", Object().Path(),
                            ActiveState(), action.Class().name, text));
}

// Catching here lets the remaining actions of the list run after one has thrown. The failed
// action's flag is not set by this, so StateFinished stays false unless the action signalled
// before it threw.
void StateMachine::RunAction(Action& action, void (Action::*hook)()) {
    // Bound before each hook, so the action has this machine as its runtime when it signals or
    // asks for the owner.
    action.Bind(*this);
    try {
        (action.*hook)();
    } catch (const std::exception& e) {
        ActionError(action, e.what());
    }
}

void StateMachine::Describe(platform::TypeInfo<StateMachine>& t) {
    t.Name("StateMachine")
        .Field("startState", &StateMachine::startState)
        .Field("states", &StateMachine::states)
        .Operation("GoTo", &StateMachine::GoTo);
}

}  // namespace xpromo::host

namespace xpromo::platform::detail {

namespace {

using nlohmann::json;

// Being noreturn, it lets callers use a pointer or key right after the check that calls this.
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

// Turns a misspelt key into an error instead of silently dropping it: a state written with
// "action" is refused, not loaded without actions.
void OnlyKeys(const json& o, std::initializer_list<std::string_view> keys,
              const std::string& where) {
    for (auto& [key, value] : o.items()) {
        (void)value;
        bool known = false;
        for (std::string_view k : keys)
            known = known || key == k;
        if (!known)
            Bad(where, "unknown key '" + key + "'");
    }
}

// Builds one action from its scene entry. Any problem throws, and the half-built action is
// released by its unique_ptr.
std::unique_ptr<fsm::Action> MakeAction(const json& a, const SceneLookup& scene,
                                        const std::string& where) {
    if (!a.is_object() || !a.contains("type") || !a["type"].is_string())
        Bad(where, "needs a string \"type\"");
    OnlyKeys(a, {"type", "inputs"}, where);
    const std::string type = a["type"].get<std::string>();
    const fsm::ActionClass* info = fsm::ActionRegistry::Global().Find(type);
    if (!info)
        Bad(where, "unknown action type '" + type + "'");
    std::unique_ptr<fsm::Action> action = info->create();
    action->SetClass(*info);
    // Reset has to come before the inputs are read, or it could overwrite what the scene set.
    action->Reset();
    if (a.contains("inputs")) {
        const json& inputs = a["inputs"];
        if (!inputs.is_object())
            Bad(where + " (" + type + ")", "\"inputs\" must be an object");
        for (auto& [name, value] : inputs.items()) {
            const fsm::InputInfo* input = info->FindInput(name);
            if (!input)
                Bad(where + " (" + type + ")", "unknown input '" + name + "'");
            try {
                input->set(*action, value, scene);
            } catch (const std::invalid_argument& e) {
                // Rethrown with the place in front, as in "state 'Swap', action 1
                // (SwapSpriteRandom): ...", because the setter does not know which action it
                // serves.
                Bad(where + " (" + type + ")", e.what());
            }
        }
    }
    return action;
}

}  // namespace

host::StateTable FieldTraits<host::StateTable>::From(const Value& v, const std::string& name) {
    const auto* value = std::get_if<JsonValue>(&v);
    if (!value || !value->json || !value->json->is_array())
        throw std::invalid_argument("field '" + name + "' expects an array of states");
    // MakeAction passes the scene to each input's setter, so a value that carries none cannot be
    // read.
    if (!value->scene)
        throw std::invalid_argument("field '" + name + "' is read from a scene only");
    host::StateTable table;
    table.source = value->json;
    std::set<std::string> names;
    for (const json& s : *value->json) {
        // Entries count from 1 until their name is known: with an empty table the first is "state
        // 1". Later errors use the name instead.
        const std::string where = "state " + std::to_string(table.states.size() + 1);
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string() ||
            s["name"].get_ref<const std::string&>().empty()) {
            Bad(where, "needs a non-empty string \"name\"");
        }
        OnlyKeys(s, {"name", "actions"}, where);
        host::StateTable::State state{s["name"].get<std::string>(), {}};
        const std::string named = "state '" + state.name + "'";
        // GoTo selects by name alone, so names must be unique within a table.
        if (!names.insert(state.name).second)
            Bad(named, "a second state of that name");
        if (s.contains("actions")) {
            if (!s["actions"].is_array())
                Bad(named, "\"actions\" must be an array");
            for (const json& a : s["actions"]) {
                state.actions.push_back(
                    MakeAction(a, *value->scene,
                               named + ", action " + std::to_string(state.actions.size() + 1)));
            }
        }
        table.states.push_back(std::move(state));
    }
    return table;
}

// Gives back the JSON the table was read from, not the present values of its actions; a table that
// was never read gives an empty array. The result carries no scene, so From refuses it.
Value FieldTraits<host::StateTable>::To(const host::StateTable& v) {
    return JsonValue{v.source ? v.source : std::make_shared<const json>(json::array()), nullptr};
}

}  // namespace xpromo::platform::detail
