// Adds the marketing hooks to a registry.
#include "marketing/register.h"

#include "marketing/adbrix_events.h"
#include "marketing/igaworks_live_ops.h"
#include "marketing/igaworks_reset.h"

namespace marketing {

void Register(platform::Registry& registry) {
    registry.Add<IgaworksReset>();
    registry.Add<IgaworksLiveOps>();
    registry.Add<AdbrixNewUser>();
    registry.Add<AdbrixRetention>();
}

}  // namespace marketing
