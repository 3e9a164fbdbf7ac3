#pragma once
// The console's test screen: the commerce events, a video ad, coupon dialog, client pushes, the
// push service and a custom cohort; it registers every callback handler and hides the system
// bars when it starts and whenever the app regains focus.
#include <cstdint>

#include "xpromo/console/disable_system_ui.h"
#include "xpromo/platform/component.h"
#include "xpromo/platform/log.h"
#include "xpromo/platform/sdk/marketing_sdk.h"
#include "xpromo/platform/services.h"

namespace xpromo::console {

namespace detail {
// The rectangle of a cell of the test screen's grid (row 1 to 5, column 1 to 7).
constexpr platform::Rect Cell(int row, int column) {
    constexpr float kRowTop[] = {10, 120, 240, 360, 480};
    return {10.0f + 110.0f * static_cast<float>(column - 1), kRowTop[row - 1], 100, 100};
}
}  // namespace detail

class TestScene : public platform::Component {
public:
    using DisableSystemUI = console::DisableSystemUI;

    void Awake() override;
    void Start() override;
    void OnGui() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;

    // Sends the purchase of the sample product in Korean won; for a control of the scene.
    void touchAction();

    static void Describe(platform::TypeInfo<TestScene>& t);

private:
    // Registers the eight shared handlers and the five video-ad handlers.
    void setDelegate();

    // Part of OnGui: the eighteen commerce buttons of rows 1 to 3.
    void CommerceButtons();

    // Handlers: they hold only the engine's log and the SDK, never the screen.
    static void mOnLoadVideoAdFailure(platform::Logger& log, const platform::OptionalText& message);
    static void OnLoadVideoAdSuccess(platform::Logger& log);
    static void OnShowVideoAdFailure(platform::Logger& log, const platform::OptionalText& message);
    static void OnShowVideoAdSuccess(platform::Logger& log);
    static void OnVideoAdClose(platform::Logger& log);
    static void mOnGetRewardInfo(platform::Logger& log, platform::MarketingSdk& sdk,
                                 const platform::OptionalText& campaignKey,
                                 const platform::OptionalText& cv,
                                 const platform::OptionalText& rewardKey);
    static void mOnDidGiveRewardItemRequestResult(platform::Logger& log,
                                                  const platform::OptionalText& rewardKey);
    static void onRequestPopupResource(platform::Logger& log, platform::MarketingSdk& sdk,
                                       bool result);
    static void mOnLiveOpsPopupCancel(platform::Logger& log);
    static void mOnLiveOpsPopupClick(platform::Logger& log);
    static void mOnReceiveDeeplinkData(platform::Logger& log, const platform::OptionalText& link);
    // Registers the handlers of the start's steps 8 to 10, and of 13 to 15.
    void RegisterRewardAndPopupHandlers();
    void RegisterPopupAndDeeplinkHandlers();

    platform::Rect rectangle_1_1 = detail::Cell(1, 1);
    platform::Rect rectangle_1_2 = detail::Cell(1, 2);
    platform::Rect rectangle_1_3 = detail::Cell(1, 3);
    platform::Rect rectangle_1_4 = detail::Cell(1, 4);
    platform::Rect rectangle_1_5 = detail::Cell(1, 5);
    platform::Rect rectangle_1_6 = detail::Cell(1, 6);
    platform::Rect rectangle_2_1 = detail::Cell(2, 1);
    platform::Rect rectangle_2_2 = detail::Cell(2, 2);
    platform::Rect rectangle_2_3 = detail::Cell(2, 3);
    platform::Rect rectangle_2_4 = detail::Cell(2, 4);
    platform::Rect rectangle_2_5 = detail::Cell(2, 5);
    platform::Rect rectangle_2_6 = detail::Cell(2, 6);
    platform::Rect rectangle_3_1 = detail::Cell(3, 1);
    platform::Rect rectangle_3_2 = detail::Cell(3, 2);
    platform::Rect rectangle_3_3 = detail::Cell(3, 3);
    platform::Rect rectangle_3_4 = detail::Cell(3, 4);
    platform::Rect rectangle_3_5 = detail::Cell(3, 5);
    platform::Rect rectangle_3_6 = detail::Cell(3, 6);
    platform::Rect rectangle_4_1 = detail::Cell(4, 1);
    platform::Rect rectangle_4_2 = detail::Cell(4, 2);
    platform::Rect rectangle_4_3 = detail::Cell(4, 3);
    platform::Rect rectangle_4_4 = detail::Cell(4, 4);
    platform::Rect rectangle_4_5 = detail::Cell(4, 5);
    platform::Rect rectangle_4_6 = detail::Cell(4, 6);
    platform::Rect rectangle_5_1 = detail::Cell(5, 1);
    platform::Rect rectangle_5_2 = detail::Cell(5, 2);
    // What this screen instance last asked of the push service; a new screen starts false.
    bool pushSwitch = false;
};

}  // namespace xpromo::console
