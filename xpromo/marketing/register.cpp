// Adds the marketing hooks to a registry.
#include "xpromo/marketing/register.h"

#include "xpromo/marketing/adbrix_events.h"
#include "xpromo/marketing/igaworks_live_ops.h"
#include "xpromo/marketing/igaworks_reset.h"

namespace xpromo::marketing {

void Register(platform::Registry& registry) {
    registry.Add<IgaworksReset>();
    registry.Add<IgaworksLiveOps>();
    registry.Add<AdbrixNewUser>();
    registry.Add<AdbrixRetention>();
}

}  // namespace xpromo::marketing
