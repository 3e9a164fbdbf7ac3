#pragma once
// The console's first screen: attribution events, offerwall, coupon dialog, client pushes, the
// push service, a custom cohort and the way to the coupon screen.
#include "xpromo/platform/component.h"
#include "xpromo/platform/services.h"

namespace xpromo::console {

class StartScene : public platform::Component {
public:
    void Awake() override;
    void Start() override;
    void OnGui() override;
    void OnApplicationPause(bool paused) override;

    static void Describe(platform::TypeInfo<StartScene>& t);

private:
    // Registers the eight shared callback handlers.
    void setDelegate();

    platform::Rect rectangle_1{10, 10, 100, 100};
    platform::Rect rectangle_2{120, 10, 100, 100};
    platform::Rect rectangle_3{10, 120, 100, 100};
    platform::Rect rectangle_4{120, 120, 100, 100};
    platform::Rect rectangle_5{10, 240, 100, 100};
    platform::Rect rectangle_6{120, 240, 100, 100};
    platform::Rect rectangle_7{10, 360, 100, 100};
    platform::Rect rectangle_8{120, 360, 100, 100};
    platform::Rect rectangle_9{10, 480, 100, 100};
    platform::Rect rectangle_10{120, 480, 100, 100};
    platform::Rect rectangle_11{10, 600, 100, 100};
    platform::Rect rectangle_12{120, 600, 100, 100};
    // What this screen instance last asked of the push service; a new screen starts false.
    bool pushSwitch = false;
};

}  // namespace xpromo::console
