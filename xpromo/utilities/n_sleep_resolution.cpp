// NSleep_Resolution: keeps the screen from dimming and sleeping while the game runs.
#include "xpromo/utilities/n_sleep_resolution.h"

namespace xpromo::utilities {

void NSleep_Resolution::Awake() {
    Screen().SetSleepTimeout(platform::kSleepNever);
}

void NSleep_Resolution::Describe(platform::TypeInfo<NSleep_Resolution>& t) {
    t.Name("NSleep_Resolution");
}

}  // namespace xpromo::utilities
