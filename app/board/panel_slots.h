#pragma once
// The slots of a board panel as the layout collects them, and tapping them as a player would.
#include <string>
#include <vector>

#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/object.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::app {

// The panel's own slot first, then its descendants' in hierarchy order, active ones only; the
// panel's own flag is ignored so that the panel the layout switched off is still reported.
std::vector<const platform::ImageSlot*> CollectSlots(const platform::GameObject& panel);

// Taps the slots named in `names`, in order, through their tap bindings with the engine's
// exception reporting (a failing tap is an error line). Returns a problem text for each name
// the panel has no tappable slot for.
std::vector<std::string> TapSlots(host::Engine& engine, const platform::GameObject& panel,
                                  const std::vector<std::string>& names);

}  // namespace xpromo::app
