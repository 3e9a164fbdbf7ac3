// The console's test screen: its buttons, its start-up, its session and focus handling.
#include "xpromo/console/test_scene.h"

#include <exception>

#include "xpromo/console/second_scene.h"
#include "xpromo/console/shared_handlers.h"
#include "xpromo/console/shared_requests.h"

namespace xpromo::console {

// Runs the test screen's life cycle and the lower part of its button grid. Start sends the user
// data and registers handlers in three groups, hiding Android's system bars before the last group.
// OnGui leaves the commerce rows to CommerceButtons and handles rows 4 and 5 itself. The pause
// callback ends or starts the session, and the focus callback hides the bars again.
void TestScene::Describe(platform::TypeInfo<TestScene>& t) {
    t.Name("TestScene")
        .Uses("marketing")
        .Operation("touchAction", &TestScene::touchAction)
        .Operation("setDelegate", &TestScene::setDelegate, platform::Access::Private);
}

void TestScene::Awake() {
    Log().Info("AWAKE - AWAKE - AWAKE");
    Sdk<platform::MarketingSdk>().InitPlugin();
}

// Start itself opens no session; OnApplicationPause does so when the app returns to the
// foreground.
void TestScene::Start() {
    auto& sdk = Sdk<platform::MarketingSdk>();
    Log().Info("START - START - START");
    sdk.SetUserId("testusn123456");
    sdk.SetAge(11);
    sdk.SetGender(platform::UserGender::Female);
    sdk.LiveOpsInit();
    sdk.RegisterLiveOpsPopupListener();
    SendStartUpTargeting(sdk, Log());
    RegisterRewardAndPopupHandlers();
    setDelegate();
    // A failing Android step must not cost the handlers registered after it.
    try {
        DisableSystemUI::DisableNavUI();
    } catch (const std::exception& e) {
        // DisableNavUI has already released its class handle when the exception arrives, so
        // logging it is enough to go on.
        Log().Error(e.what());
    }
    RegisterPopupAndDeeplinkHandlers();
}

void TestScene::OnGui() {
    auto& gui = Gui();
    auto sdk = [this]() -> platform::MarketingSdk& { return Sdk<platform::MarketingSdk>(); };
    CommerceButtons();
    if (gui.Button(rectangle_4_1, "OpenOfferwall"))  // acts as the first screen's does
        sdk().OpenOfferwall();
    if (gui.Button(rectangle_4_2, "ShowAD"))
        sdk().ShowVideoAd();
    if (gui.Button(rectangle_4_3, "CouponDialog"))
        sdk().ShowCouponDialog(true);
    if (gui.Button(rectangle_4_4, "CheckCoupon"))  // acts as the coupon screen's does
        CheckStoredCoupon(*this, sdk());
    if (gui.Button(rectangle_4_5, "NormalClientPushEvent"))
        SendNormalClientPush(sdk());
    if (gui.Button(rectangle_4_6, "BigTextClientPush"))
        SendBigTextClientPush(sdk());
    // The flag belongs to this screen alone: if the first screen has enabled the service, the
    // first press here still goes from false to true and asks to enable it again.
    if (gui.Button(rectangle_5_1, "enableService"))
        TogglePushService(pushSwitch, sdk(), Log());
    if (gui.Button(rectangle_5_2, "setCustomCohort"))
        SendCustomCohort(sdk());
}

void TestScene::OnApplicationPause(bool paused) {
    auto& sdk = Sdk<platform::MarketingSdk>();
    if (paused) {
        Log().Info("go to Background");
        sdk.EndSession();
    } else {
        Log().Info("go to Foreground");
        sdk.StartSession();
        // LiveOps is resumed only after the new session has been started.
        sdk.LiveOpsResume();
    }
}

// Losing focus is logged and changes nothing else. Regaining it repeats the whole handle lookup,
// so the flags go to the decor view of the current activity.
void TestScene::OnApplicationFocus(bool focused) {
    Log().Info("FOCUS - FOCUS - FOCUS");
    if (!focused)
        return;
    // "True" can be a fixed text because this line is reached only with focus.
    Log().Info(std::string("FOCUS - STATUS -") + "True");
    DisableSystemUI::DisableNavUI();
}

}  // namespace xpromo::console
