// The game utilities' component classes, for a registry.
#include "utilities/register.h"

#include "utilities/n_sleep_resolution.h"
#include "utilities/scroller.h"
#include "utilities/time_get.h"

namespace utilities {

void Register(platform::Registry& registry) {
    registry.Add<TimeGet>();
    registry.Add<NSleep_Resolution>();
    registry.Add<Scroller>();
}

}  // namespace utilities
