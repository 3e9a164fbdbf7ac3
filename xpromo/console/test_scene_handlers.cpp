// The test screen's own callback handlers: video ads, rewards, live-ops popups, deep links.
#include <fmt/format.h>

#include "xpromo/console/shared_handlers.h"
#include "xpromo/console/test_scene.h"

namespace xpromo::console {

namespace {
// onRequestPopupResource logs the same text from a literal of its own, so a change here does not
// reach that log line.
constexpr const char* kPopupSpaceKey = "testspcae";
}

// The video ad handlers are static and their lambdas capture the logger's address, not `this`, so
// these callbacks touch no member of the scene; the logger has to live as long as the SDK may call
// them.
void TestScene::setDelegate() {
    auto& sdk = Sdk<platform::MarketingSdk>();
    platform::Logger* log = &Log();
    SharedHandlers::Register(sdk, *log, SharedHandlers::OfferwallFollowUp::FetchRewards);
    sdk.SetVideoAdLoadFailedHandler(
        [log](const platform::OptionalText& message) { mOnLoadVideoAdFailure(*log, message); });
    sdk.SetVideoAdLoadedHandler([log] { OnLoadVideoAdSuccess(*log); });
    sdk.SetVideoAdShowFailedHandler(
        [log](const platform::OptionalText& message) { OnShowVideoAdFailure(*log, message); });
    sdk.SetVideoAdShownHandler([log] { OnShowVideoAdSuccess(*log); });
    sdk.SetVideoAdClosedHandler([log] { OnVideoAdClose(*log); });
}

// The SDK is held by pointer here because two of these handlers call back into it: the reward one
// to report a reward as given, the popup one to show a popup. Capturing the pointer by value keeps
// it usable after this method's locals are gone.
void TestScene::RegisterRewardAndPopupHandlers() {
    platform::MarketingSdk* sdk = &Sdk<platform::MarketingSdk>();
    platform::Logger* log = &Log();
    sdk->SetRewardInfoHandler([log, sdk](const platform::OptionalText& campaignKey,
                                         const platform::OptionalText& /*campaignName*/,
                                         const platform::OptionalText& /*quantity*/,
                                         const platform::OptionalText& cv,
                                         const platform::OptionalText& rewardKey) {
        mOnGetRewardInfo(*log, *sdk, campaignKey, cv, rewardKey);
    });
    sdk->SetRewardItemResultHandler(
        [log](bool /*success*/, const platform::OptionalText& rewardKey) {
            // The success flag is dropped, so a failed request logs the same line as a successful
            // one.
            mOnDidGiveRewardItemRequestResult(*log, rewardKey);
        });
    sdk->SetPopupResourceHandler(
        [log, sdk](bool result) { onRequestPopupResource(*log, *sdk, result); });
}

// These handlers only write to the log, so they capture no SDK pointer.
void TestScene::RegisterPopupAndDeeplinkHandlers() {
    auto& sdk = Sdk<platform::MarketingSdk>();
    platform::Logger* log = &Log();
    sdk.SetPopupCancelledHandler([log] { mOnLiveOpsPopupCancel(*log); });
    sdk.SetPopupClickedHandler([log] { mOnLiveOpsPopupClick(*log); });
    sdk.SetDeeplinkHandler(
        [log](const platform::OptionalText& link) { mOnReceiveDeeplinkData(*log, link); });
}

void TestScene::mOnLoadVideoAdFailure(platform::Logger& log,
                                      const platform::OptionalText& message) {
    // TextOf turns the optional message into text that fmt can put in place of {0}.
    log.Info(
        fmt::format("#################     mOnLoadVideoAdFailure : {0}     "
                    "###################\n",
                    TextOf(message)));
}

void TestScene::OnLoadVideoAdSuccess(platform::Logger& log) {
    log.Info("#################     OnLoadVideoAdSuccess ###################\n");
}

void TestScene::OnShowVideoAdFailure(platform::Logger& log, const platform::OptionalText& message) {
    log.Info(
        fmt::format("#################     OnShowVideoAdFailure : {0}     "
                    "###################\n",
                    TextOf(message)));
}

void TestScene::OnShowVideoAdSuccess(platform::Logger& log) {
    log.Info("#################     OnShowVideoAdSuccess  ###################\n");
}

void TestScene::OnVideoAdClose(platform::Logger& log) {
    log.Info("#################     OnVideoAdClose  ###################\n");
}

// Logs the two keys, then at once reports the reward as given, with cv and the reward key; cv
// itself is not logged. Each callback makes one DidGiveRewardItem call, a repeated reward key
// included.
void TestScene::mOnGetRewardInfo(platform::Logger& log, platform::MarketingSdk& sdk,
                                 const platform::OptionalText& campaignKey,
                                 const platform::OptionalText& cv,
                                 const platform::OptionalText& rewardKey) {
    // The value goes after the closing hashes: a campaign key of "c1" gives a line that ends in
    // "#c1".
    log.Info("################# mOnGetRewardInfo   campaignkey    ###################" +
             TextOf(campaignKey));
    log.Info("################# mOnGetRewardInfo   rewardkey    ###################" +
             TextOf(rewardKey));
    sdk.DidGiveRewardItem(TextOf(cv), TextOf(rewardKey));
}

void TestScene::mOnDidGiveRewardItemRequestResult(platform::Logger& log,
                                                  const platform::OptionalText& rewardKey) {
    log.Info(
        "################# mOnDidGiveRewardItemRequestResult   rewardkey    ###################" +
        TextOf(rewardKey));
}

// Logs "show popup" before looking at `result`, so that line appears on failure too; the testspcae
// line is the one that marks a popup being asked for.
void TestScene::onRequestPopupResource(platform::Logger& log, platform::MarketingSdk& sdk,
                                       bool result) {
    log.Info("#################     show popup     ###################\n");
    if (!result)
        return;
    log.Info("#################     show testspcae     ###################\n");
    sdk.LiveOpsShowPopup(kPopupSpaceKey);
}

void TestScene::mOnLiveOpsPopupCancel(platform::Logger& log) {
    log.Info("PopupCancel :::: call");
}

void TestScene::mOnLiveOpsPopupClick(platform::Logger& log) {
    log.Info("PopupClick :::: call");
}

// Only logs the link; no screen is opened from it here.
void TestScene::mOnReceiveDeeplinkData(platform::Logger& log, const platform::OptionalText& link) {
    log.Info("deep link data :::: " + TextOf(link));
}

}  // namespace xpromo::console
