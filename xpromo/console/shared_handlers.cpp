// The callback handlers that the first screen and the test screen both register.
#include "xpromo/console/shared_handlers.h"

#include <fmt/format.h>

namespace xpromo::console {

// Connects eight SDK events to the log. Register gives the SDK one lambda for each event, and when
// the event arrives the lambda calls the matching static function, which writes a single line. The
// lambdas carry pointers to the logger and the SDK, so both must outlive the registration. The
// caller's followUp value decides whether a closed offerwall also asks the SDK for pending reward
// items.
void SharedHandlers::Register(platform::MarketingSdk& sdk, platform::Logger& log,
                              OfferwallFollowUp followUp) {
    // The handlers run after Register has returned, so they copy these local pointers; capturing
    // the locals by reference would leave them dangling.
    platform::Logger* logger = &log;
    platform::MarketingSdk* marketing = &sdk;
    // followUp is captured by value, so the choice made at registration stays with this handler.
    // The closing is logged before the rewards are requested, which keeps the log in the order of
    // events.
    sdk.SetOfferwallClosedHandler([logger, marketing, followUp] {
        mOnClosedOfferwallPage(*logger);
        if (followUp == OfferwallFollowUp::FetchRewards)
            marketing->GetPendingClientRewardItems();
    });
    sdk.SetPlayButtonClickedHandler([logger] { mOnPlayBtnClickListener(*logger); });
    sdk.SetDialogOpenedHandler([logger] { mOnOpenDialogListener(*logger); });
    sdk.SetNoAdAvailableHandler([logger] { mOnNoADAvailableListener(*logger); });
    sdk.SetDialogHiddenHandler([logger] { mOnHideDialogListener(*logger); });
    // The item key and quantity arrive as plain numbers, but the two texts may be absent and stay
    // optional until TextOf turns them into strings for the log.
    sdk.SetCouponSucceededHandler(
        [logger](const platform::OptionalText& message, std::int32_t itemKey,
                 const platform::OptionalText& itemName, std::int64_t quantity) {
            mOnSendCouponSucceed(*logger, message, itemKey, itemName, quantity);
        });
    sdk.SetCouponFailedHandler(
        [logger](const platform::OptionalText& message) { mOnSendCouponFailed(*logger, message); });
    sdk.SetFanPageOpenedHandler(
        [logger](const platform::OptionalText& url) { mOnOpenNanooFanPage(*logger, url); });
}

// The Korean text says that the offerwall has closed.
void SharedHandlers::mOnClosedOfferwallPage(platform::Logger& log) {
    log.Info("#################     오퍼월 종료     ###################\n");
}

// The logged text is "Promotion.hideAD", not the handler's name, so look for that when searching
// the log.
void SharedHandlers::mOnPlayBtnClickListener(platform::Logger& log) {
    log.Info("#################     Promotion.hideAD     ###################\n");
}

void SharedHandlers::mOnOpenDialogListener(platform::Logger& log) {
    log.Info("#################     OnOpenDialogListener     ###################\n");
}

void SharedHandlers::mOnNoADAvailableListener(platform::Logger& log) {
    log.Info("#################     OnNoADAvailableListener     ###################\n");
}

void SharedHandlers::mOnHideDialogListener(platform::Logger& log) {
    log.Info("#################     OnHideDialogListener     ###################\n");
}

// The fields are logged as message, key, name and quantity. With an absent message, key 7, name
// "Gem" and quantity 3, the line still has its three dashes, with nothing before the first.
void SharedHandlers::mOnSendCouponSucceed(platform::Logger& log,
                                          const platform::OptionalText& message,
                                          std::int32_t itemKey,
                                          const platform::OptionalText& itemName,
                                          std::int64_t quantity) {
    log.Info(
        fmt::format("#################     mOnSendCouponSucceed : {0} - {1} - {2} - {3}     "
                    "###################\n",
                    TextOf(message), itemKey, TextOf(itemName), quantity));
}

// An absent message leaves the place after the colon blank; the line is written all the same.
void SharedHandlers::mOnSendCouponFailed(platform::Logger& log,
                                         const platform::OptionalText& message) {
    log.Info(
        fmt::format("#################     mOnSendCouponFailed : {0}     ###################\n",
                    TextOf(message)));
}

// The address is only logged here; an absent one shows as blank.
void SharedHandlers::mOnOpenNanooFanPage(platform::Logger& log, const platform::OptionalText& url) {
    log.Info(fmt::format(
        "#################     mOnOpenNanooFanPage : {0}     ###################\n", TextOf(url)));
}

}  // namespace xpromo::console
