// The console's first screen: its buttons, its start-up and its session handling.
#include "xpromo/console/start_scene.h"

#include "xpromo/console/shared_handlers.h"
#include "xpromo/console/shared_requests.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::console {

namespace {
// Drives the marketing SDK from the console's first screen. Awake initialises the plugin, then
// Start opens a session, sends the sample user's data and registers the callback handlers last.
// OnGui turns each button press into an SDK request or a scene change, and OnApplicationPause
// closes and reopens the session as the app leaves and returns. The push flag is the only state
// that changes between calls.
constexpr int kCouponSceneIndex = 1;
}

// setDelegate is private; its address can be taken here because Describe is a member of the class.
void StartScene::Describe(platform::TypeInfo<StartScene>& t) {
    t.Name("StartScene")
        .Uses("marketing")
        .Operation("setDelegate", &StartScene::setDelegate, platform::Access::Private);
}

void StartScene::Awake() {
    Log().Info("AWAKE - AWAKE - AWAKE");
    Sdk<platform::MarketingSdk>().InitPlugin();
}

void StartScene::Start() {
    auto& sdk = Sdk<platform::MarketingSdk>();
    Log().Info("START - START - START");
    sdk.StartSession();
    sdk.SetUserId("testusn12345");
    sdk.SetAge(11);
    sdk.SetGender(platform::UserGender::Female);
    sdk.RegisterOfferwallListener();
    sdk.LiveOpsInit();
    SendStartUpTargeting(sdk, Log());
    // Until this step the SDK has none of this screen's handlers, so earlier events do not reach
    // them.
    setDelegate();
}

// With None a closed offerwall is only logged on this screen.
void StartScene::setDelegate() {
    SharedHandlers::Register(Sdk<platform::MarketingSdk>(), Log(),
                             SharedHandlers::OfferwallFollowUp::None);
}

void StartScene::OnGui() {
    auto& gui = Gui();
    // The SDK is looked up only when a button was pressed. The explicit reference return type
    // matters: without it the lambda would return the SDK by value.
    auto sdk = [this]() -> platform::MarketingSdk& { return Sdk<platform::MarketingSdk>(); };
    if (gui.Button(rectangle_1, "FTE Default"))
        sdk().FirstTimeExperience("testFTE");
    if (gui.Button(rectangle_2, "RET Default"))
        sdk().Retention("testRET");
    if (gui.Button(rectangle_3, "RET with Param"))
        sdk().Retention("testRET", "testFTE_param");
    if (gui.Button(rectangle_4, "BUY Default"))
        sdk().Buy("testBUY");
    if (gui.Button(rectangle_5, "OpenOfferwall"))
        sdk().OpenOfferwall();
    if (gui.Button(rectangle_6, "ShowAD"))  // acts as the test screen's "ShowAD" does
        sdk().ShowVideoAd();
    if (gui.Button(rectangle_7, "CouponDialog"))
        sdk().ShowCouponDialog(true);
    // Unlike the buttons of the same label on the other two screens, this one checks no code; it
    // opens the coupon screen.
    if (gui.Button(rectangle_8, "CheckCoupon"))
        Scenes().LoadScene(kCouponSceneIndex);
    if (gui.Button(rectangle_9, "NormalClientPushEvent"))
        SendNormalClientPush(sdk());
    if (gui.Button(rectangle_10, "BigTextClientPush"))
        SendBigTextClientPush(sdk());
    // pushSwitch goes in by reference, so the flipped value is kept for the next press.
    if (gui.Button(rectangle_11, "enableService"))
        TogglePushService(pushSwitch, sdk(), Log());
    if (gui.Button(rectangle_12, "setCustomCohort"))
        SendCustomCohort(sdk());
}

// Each move to the background ends the session, and the return starts a new one, as Start did at
// first.
void StartScene::OnApplicationPause(bool paused) {
    auto& sdk = Sdk<platform::MarketingSdk>();
    if (paused) {
        Log().Info("go to Background");
        sdk.EndSession();
    } else {
        Log().Info("go to Foreground");
        sdk.StartSession();
    }
}

}  // namespace xpromo::console
