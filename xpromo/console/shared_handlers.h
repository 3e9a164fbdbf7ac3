#pragma once
// The callback handlers that the first screen and the test screen both register, and the texts
// they share. The handlers hold nothing of a screen: only the engine's log and the SDK, which
// outlive every screen, so a callback delivered after its screen is gone still logs safely.
#include <string>

#include "xpromo/platform/log.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::console {

// The start-up banner naming the targeting data that both screens send right after it.
inline constexpr const char* kTargetingBanner =
    "#################     setTargetingData(\"velto_group_1\", \"velto_user_1\")     "
    "###################\n";
inline constexpr const char* kTargetingGroup = "velto_group_1";
inline constexpr const char* kTargetingValue = "velto_user_1";

class SharedHandlers {
public:
    SharedHandlers() = delete;

    // On the test screen a closed offerwall also fetches the pending client reward items.
    enum class OfferwallFollowUp { None, FetchRewards };

    // Registers handlers 1 to 8 (offerwall closed ... fan page opened), in this order.
    static void Register(platform::MarketingSdk& sdk, platform::Logger& log,
                         OfferwallFollowUp followUp);

    static void mOnClosedOfferwallPage(platform::Logger& log);
    static void mOnPlayBtnClickListener(platform::Logger& log);
    static void mOnOpenDialogListener(platform::Logger& log);
    static void mOnNoADAvailableListener(platform::Logger& log);
    static void mOnHideDialogListener(platform::Logger& log);
    static void mOnSendCouponSucceed(platform::Logger& log, const platform::OptionalText& message,
                                     std::int32_t itemKey, const platform::OptionalText& itemName,
                                     std::int64_t quantity);
    static void mOnSendCouponFailed(platform::Logger& log, const platform::OptionalText& message);
    static void mOnOpenNanooFanPage(platform::Logger& log, const platform::OptionalText& url);
};

// The text of a value the SDK may leave absent: absent is empty.
inline std::string TextOf(const platform::OptionalText& text) {
    return text.value_or(std::string());
}

}  // namespace xpromo::console
