/*
 * Fills the caller's component registry from five subsystems, then the global FSM action registry.
 */
#include "app/components.h"

#include "xpromo/ads/register.h"
#include "xpromo/board/register.h"
#include "xpromo/console/register.h"
#include "xpromo/fsm_actions/register.h"
#include "xpromo/marketing/register.h"
#include "xpromo/utilities/register.h"

namespace xpromo::app {

void RegisterComponents(platform::Registry& registry) {
    board::Register(registry);
    ads::Register(registry);
    marketing::Register(registry);
    console::Register(registry);
    utilities::Register(registry);
    // Actions go to a process-wide registry, so even a caller with its own `registry` changes
    // shared state.
    fsm_actions::Register(platform::fsm::ActionRegistry::Global());
}

}  // namespace xpromo::app
