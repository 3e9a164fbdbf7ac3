#pragma once
// The console's coupon screen: coupon dialog, coupon check, and the way back to the first
// screen. It registers nothing: its results reach the handlers the screen before it left.
#include <string>

#include "xpromo/platform/component.h"
#include "xpromo/platform/sdk/marketing_sdk.h"
#include "xpromo/platform/services.h"

namespace xpromo::console {

// The setting that holds the code "CheckCoupon" sends, and its value when unset.
inline constexpr const char* kCouponCodeSetting = "console.coupon_code";
inline constexpr const char* kDefaultCouponCode = "VELTO2024CPN";

// The stored coupon code, or the default. Throws std::invalid_argument when the stored one is
// not 12 capital letters and digits.
std::string CouponCode(const platform::SettingsStore& settings);

// The press of a "CheckCoupon" that checks the stored code. A stored code of the wrong shape is
// an error line and sends nothing; the GUI pass goes on with the next button either way.
void CheckStoredCoupon(platform::Component& screen, platform::MarketingSdk& sdk);

class SecondScene : public platform::Component {
public:
    void OnGui() override;

    static void Describe(platform::TypeInfo<SecondScene>& t);

private:
    platform::Rect rectangle_1{10, 10, 300, 300};
    platform::Rect rectangle_7{10, 960, 300, 300};
    platform::Rect rectangle_8{320, 960, 300, 300};
};

}  // namespace xpromo::console
