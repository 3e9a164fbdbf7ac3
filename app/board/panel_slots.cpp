// The slots of a board panel as the layout collects them, and tapping them as a player would.
#include "app/board/panel_slots.h"

namespace xpromo::app {

namespace {

// Walks a panel's object tree depth first to gather its image slots, then resolves tap names
// against that list. Collect appends to one vector passed down the recursion, so the order it
// finds slots in is also the order TapSlots searches them and lists them in a problem text.
void Collect(const platform::GameObject& object, bool root,
             std::vector<const platform::ImageSlot*>& out) {
    // An inactive child drops its whole subtree, not just its own slot.
    if (!root && !object.ActiveSelf())
        return;
    if (auto* slot = object.GetComponent<platform::ImageSlot>())
        out.push_back(slot);
    for (auto& child : object.Children())
        Collect(*child, false, out);
}

}  // namespace

std::vector<const platform::ImageSlot*> CollectSlots(const platform::GameObject& panel) {
    std::vector<const platform::ImageSlot*> out;
    Collect(panel, true, out);
    return out;
}

std::vector<std::string> TapSlots(host::Engine& engine, const platform::GameObject& panel,
                                  const std::vector<std::string>& names) {
    std::vector<std::string> problems;
    // Collected once, before the first tap, so a slot that a tap switches on is not found for a
    // later name.
    const std::vector<const platform::ImageSlot*> slots = CollectSlots(panel);
    for (const std::string& name : names) {
        platform::TapBinding* binding = nullptr;
        for (const platform::ImageSlot* slot : slots) {
            if (slot->Object().Name() == name) {
                // The first slot of that name decides: if it has no tap binding, the search still
                // stops and the name is reported as a problem.
                binding = slot->Object().GetComponent<platform::TapBinding>();
                break;
            }
        }
        if (!binding) {
            std::string known;
            for (const platform::ImageSlot* slot : slots)
                known += (known.empty() ? "" : ", ") + slot->Object().Name();
            problems.push_back("--tap " + name + ": the " + panel.Name() +
                               " panel has no tappable slot of that name (its slots: " + known +
                               ")");
            continue;
        }
        engine.Guarded([binding] { binding->Tap(); });
    }
    return problems;
}

}  // namespace xpromo::app
