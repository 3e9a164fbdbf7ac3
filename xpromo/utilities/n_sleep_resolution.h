#pragma once
// NSleep_Resolution: keeps the screen from dimming and sleeping while the game runs.
#include "xpromo/platform/object.h"

namespace xpromo::utilities {

// Sets the screen's sleep time-out to "never" when it wakes (despite its name, it leaves the
// resolution alone), and restores nothing when it goes.
class NSleep_Resolution : public platform::Component {
public:
    void Awake() override;

    static void Describe(platform::TypeInfo<NSleep_Resolution>& t);
};

}  // namespace xpromo::utilities
