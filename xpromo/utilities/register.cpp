// The game utilities' component classes, for a registry.
#include "xpromo/utilities/register.h"

#include "xpromo/utilities/n_sleep_resolution.h"
#include "xpromo/utilities/scroller.h"
#include "xpromo/utilities/time_get.h"

namespace xpromo::utilities {

void Register(platform::Registry& registry) {
    registry.Add<TimeGet>();
    registry.Add<NSleep_Resolution>();
    registry.Add<Scroller>();
}

}  // namespace xpromo::utilities
