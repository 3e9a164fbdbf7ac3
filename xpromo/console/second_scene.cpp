// The console's coupon screen and its coupon code setting.
#include "xpromo/console/second_scene.h"

#include <algorithm>
#include <stdexcept>

#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::console {

namespace {
// Turns the coupon screen's button presses into a scene change or a marketing SDK call. For a
// coupon check, CouponCode reads the setting and throws if its shape is wrong, and
// CheckStoredCoupon turns that exception into an error line, so only a well-formed code reaches
// the SDK. TestScene shares the same check.
constexpr int kStartSceneIndex = 0;
constexpr std::size_t kCouponCodeLength = 12;
}  // namespace

std::string CouponCode(const platform::SettingsStore& settings) {
    const std::string code = settings.GetString(kCouponCodeSetting, kDefaultCouponCode);
    // Both the length and the characters must fit: "VELTO2024CPN" has 5 + 4 + 3 = 12 and passes,
    // while the same code in lower case fails.
    const bool valid =
        code.size() == kCouponCodeLength && std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    if (!valid) {
        throw std::invalid_argument(std::string("setting ") + kCouponCodeSetting + " is '" + code +
                                    "': a coupon code is 12 capital letters and digits");
    }
    return code;
}

void CheckStoredCoupon(platform::Component& screen, platform::MarketingSdk& sdk) {
    std::string code;
    try {
        code = CouponCode(screen.Settings());
    } catch (const std::invalid_argument& e) {
        screen.Log().Error(e.what());
        return;
    }
    // This call stands outside the try, so an exception from the SDK is not mistaken for a
    // malformed setting.
    sdk.CheckCoupon(code);
}

void SecondScene::Describe(platform::TypeInfo<SecondScene>& t) {
    t.Name("SecondScene").Uses("marketing");
}

void SecondScene::OnGui() {
    auto& gui = Gui();
    if (gui.Button(rectangle_1, "Prev"))
        Scenes().LoadScene(kStartSceneIndex);
    if (gui.Button(rectangle_7, "CouponDialog"))
        Sdk<platform::MarketingSdk>().ShowCouponDialog(true);
    if (gui.Button(rectangle_8, "CheckCoupon"))
        CheckStoredCoupon(*this, Sdk<platform::MarketingSdk>());
}

}  // namespace xpromo::console
