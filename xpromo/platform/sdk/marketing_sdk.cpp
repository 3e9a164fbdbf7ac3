// Names of the marketing SDK's constants and callback kinds, and its record checks.
#include "xpromo/platform/sdk/marketing_sdk.h"

#include <stdexcept>

namespace xpromo::platform {

// Turns the marketing SDK's constants and callback kinds into fixed texts and checks category and
// attribute records as they are built. The name functions are plain switches returning string
// literals, so their results need no freeing and stay valid for the whole run; a value outside the
// enum gives "?". Callback names also work backwards: the lookup walks the list of kinds and
// compares each one's name, so the enum, the list and the switch must be extended together.
const char* CurrencyName(Currency currency) {
    switch (currency) {
        case Currency::KRW:
            return "KRW";
        case Currency::USD:
            return "USD";
        case Currency::JPY:
            return "JPY";
        case Currency::EUR:
            return "EUR";
        case Currency::GBP:
            return "GBP";
        case Currency::CNY:
            return "CNY";
        case Currency::TWD:
            return "TWD";
        case Currency::HKD:
            return "HKD";
        case Currency::SGD:
            return "SGD";
        case Currency::MYR:
            return "MYR";
        case Currency::THB:
            return "THB";
        case Currency::IDR:
            return "IDR";
        case Currency::VND:
            return "VND";
        case Currency::PHP:
            return "PHP";
    }
    return "?";
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a method added without a name here.
const char* PaymentMethodName(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::CreditCard:
            return "credit_card";
        case PaymentMethod::BankTransfer:
            return "bank_transfer";
        case PaymentMethod::MobilePayment:
            return "mobile_payment";
        case PaymentMethod::Etc:
            return "etc";
    }
    return "?";
}

const char* SharingChannelName(SharingChannel channel) {
    switch (channel) {
        case SharingChannel::Facebook:
            return "facebook";
        case SharingChannel::Twitter:
            return "twitter";
        case SharingChannel::Line:
            return "line";
        case SharingChannel::Email:
            return "email";
        case SharingChannel::Sms:
            return "sms";
        case SharingChannel::Etc:
            return "etc";
    }
    return "?";
}

const char* GenderName(UserGender gender) {
    switch (gender) {
        case UserGender::Female:
            return "female";
        case UserGender::Male:
            return "male";
        case UserGender::Unknown:
            return "unknown";
    }
    return "?";
}

// Delegates to the vector constructor, so both ways of building a category pass the same size
// check.
ProductCategory::ProductCategory(std::initializer_list<std::string> names)
    : ProductCategory(std::vector<std::string>(names)) {}

ProductCategory::ProductCategory(std::vector<std::string> names) : names_(std::move(names)) {
    // The check reads names_, because the parameter has already been moved from. Throwing here
    // means no category with zero or, say, six names ever exists.
    if (names_.empty() || names_.size() > 5) {
        throw std::invalid_argument("a product category takes one to five names, not " +
                                    std::to_string(names_.size()));
    }
}

// Compares the new key with each stored one, so adding costs time in proportion to the map's size;
// the vector is what keeps insertion order. A duplicate throws before anything is changed, leaving
// the first value in place.
void AttributeMap::Add(std::string key, std::string value) {
    for (const auto& entry : entries_) {
        if (entry.first == key)
            throw std::invalid_argument("attribute map: the key \"" + key + "\" is already there");
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

// The list is built on the first call, which C++ makes thread-safe, and the same vector is
// returned by reference afterwards. Its order must be kept in step with the enum by hand.
const std::vector<MarketingCallbackKind>& AllCallbackKinds() {
    using K = MarketingCallbackKind;
    static const std::vector<K> kinds = {
        K::OfferwallClosed,   K::PlayButtonClicked, K::DialogOpened,      K::NoAdAvailable,
        K::DialogHidden,      K::CouponSucceeded,   K::CouponFailed,      K::FanPageOpened,
        K::VideoAdLoadFailed, K::VideoAdLoaded,     K::VideoAdShowFailed, K::VideoAdShown,
        K::VideoAdClosed,     K::RewardInfo,        K::RewardItemResult,  K::PopupResource,
        K::PopupCancelled,    K::PopupClicked,      K::Deeplink,
    };
    return kinds;
}

// Each name must differ from the others, since the reverse lookup returns the first kind whose
// name matches.
const char* CallbackKindName(MarketingCallbackKind kind) {
    using K = MarketingCallbackKind;
    switch (kind) {
        case K::OfferwallClosed:
            return "offerwall_closed";
        case K::PlayButtonClicked:
            return "play_button_clicked";
        case K::DialogOpened:
            return "dialog_opened";
        case K::NoAdAvailable:
            return "no_ad_available";
        case K::DialogHidden:
            return "dialog_hidden";
        case K::CouponSucceeded:
            return "coupon_succeeded";
        case K::CouponFailed:
            return "coupon_failed";
        case K::FanPageOpened:
            return "fan_page_opened";
        case K::VideoAdLoadFailed:
            return "video_ad_load_failed";
        case K::VideoAdLoaded:
            return "video_ad_loaded";
        case K::VideoAdShowFailed:
            return "video_ad_show_failed";
        case K::VideoAdShown:
            return "video_ad_shown";
        case K::VideoAdClosed:
            return "video_ad_closed";
        case K::RewardInfo:
            return "reward_info";
        case K::RewardItemResult:
            return "reward_item_result";
        case K::PopupResource:
            return "popup_resource";
        case K::PopupCancelled:
            return "popup_cancelled";
        case K::PopupClicked:
            return "popup_clicked";
        case K::Deeplink:
            return "deeplink";
    }
    return "?";
}

// The match is exact and case-sensitive: "deeplink" gives Deeplink, while "Deeplink", an empty
// text or "?" gives nullopt. A kind left out of the list could not be found here even if it had a
// name.
std::optional<MarketingCallbackKind> CallbackKindFromName(std::string_view name) {
    for (MarketingCallbackKind kind : AllCallbackKinds()) {
        if (name == CallbackKindName(kind))
            return kind;
    }
    return std::nullopt;
}

}  // namespace xpromo::platform
