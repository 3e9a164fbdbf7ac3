#include "app/components.h"

#include "ads/register.h"
#include "board/register.h"
#include "console/register.h"
#include "fsm_actions/register.h"
#include "marketing/register.h"
#include "utilities/register.h"

namespace app {

void RegisterComponents(platform::Registry& registry) {
    board::Register(registry);
    ads::Register(registry);
    marketing::Register(registry);
    console::Register(registry);
    utilities::Register(registry);
    fsm_actions::Register(platform::fsm::ActionRegistry::Global());
}

}  // namespace app
