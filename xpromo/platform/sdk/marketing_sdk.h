#pragma once
// The marketing SDK as the components see it: plugin and session, user profile, attribution
// events, live-ops, offerwall, coupons, client pushes, commerce events with their records and
// constants, and one callback slot per callback kind.
//
// Rules every implementation keeps:
// - Every operation but InitPlugin fails with an exception (std::logic_error) until the plugin
//   has been initialised. Initialising it again is harmless.
// - One handler per callback kind: registering a handler replaces the one in its slot, never
//   adds a second. The slots belong to the SDK and outlive whoever filled them, so a handler
//   must hold nothing of its registrant that may go away (capture values, not `this`).
// - Callbacks arrive on the SDK's own thread; a handler touches only atomics, state behind a
//   mutex, the log, or the SDK itself. A callback whose slot is empty is dropped.
// - Absent texts are nullopt; integers keep their width (a 64-bit quantity travels whole).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xpromo::platform {

// A text the SDK may leave absent.
using OptionalText = std::optional<std::string>;

// ---- constants (their values are the SDK's; pass them, not texts of your own)

enum class Currency { KRW, USD, JPY, EUR, GBP, CNY, TWD, HKD, SGD, MYR, THB, IDR, VND, PHP };
enum class PaymentMethod { CreditCard, BankTransfer, MobilePayment, Etc };
enum class SharingChannel { Facebook, Twitter, Line, Email, Sms, Etc };
enum class UserGender { Female, Male, Unknown };

// The SDK's names of its constants: "KRW", "credit_card", "facebook", "female".
const char* CurrencyName(Currency currency);
const char* PaymentMethodName(PaymentMethod method);
const char* SharingChannelName(SharingChannel channel);
const char* GenderName(UserGender gender);

// ---- commerce records

// A category path of one to five names, outermost first.
class ProductCategory {
public:
    // Throws std::invalid_argument for fewer than one or more than five names.
    ProductCategory(std::initializer_list<std::string> names);
    explicit ProductCategory(std::vector<std::string> names);
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::vector<std::string> names_;
};

// A text-to-text map that keeps its entries in the order they were added.
class AttributeMap {
public:
    // Throws std::invalid_argument when `key` is already in the map.
    void Add(std::string key, std::string value);
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// A product's attributes, a copy of the map it was made from.
class ProductAttributes {
public:
    ProductAttributes() = default;
    explicit ProductAttributes(const AttributeMap& map) : entries_(map.Entries()) {}
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

struct Product {
    Product(std::string id, std::string name, double price, double discount, std::int32_t quantity,
            Currency currency, ProductCategory category, ProductAttributes attributes)
        : id(std::move(id)),
          name(std::move(name)),
          price(price),
          discount(discount),
          quantity(quantity),
          currency(currency),
          category(std::move(category)),
          attributes(std::move(attributes)) {}

    std::string id;
    std::string name;
    double price;
    double discount;  // the product's own discount
    std::int32_t quantity;
    Currency currency;
    ProductCategory category;
    ProductAttributes attributes;
};

using ProductList = std::vector<Product>;

// ---- callbacks

enum class MarketingCallbackKind {
    OfferwallClosed,
    PlayButtonClicked,
    DialogOpened,
    NoAdAvailable,
    DialogHidden,
    CouponSucceeded,
    CouponFailed,
    FanPageOpened,
    VideoAdLoadFailed,
    VideoAdLoaded,
    VideoAdShowFailed,
    VideoAdShown,
    VideoAdClosed,
    RewardInfo,
    RewardItemResult,
    PopupResource,
    PopupCancelled,
    PopupClicked,
    Deeplink,  // last: kMarketingCallbackKinds counts up to it
};
inline constexpr std::size_t kMarketingCallbackKinds =
    static_cast<std::size_t>(MarketingCallbackKind::Deeplink) + 1;

// Every kind, in declaration order.
const std::vector<MarketingCallbackKind>& AllCallbackKinds();
// The kind's name, as the journal's set_callback and scripts write it: "offerwall_closed".
const char* CallbackKindName(MarketingCallbackKind kind);
std::optional<MarketingCallbackKind> CallbackKindFromName(std::string_view name);

using MarketingHandler = std::function<void()>;
using TextHandler = std::function<void(const OptionalText& text)>;
using FlagHandler = std::function<void(bool flag)>;
using CouponSucceededHandler =
    std::function<void(const OptionalText& message, std::int32_t itemKey,
                       const OptionalText& itemName, std::int64_t quantity)>;
// All five are texts, as the SDK reports them.
using RewardInfoHandler = std::function<void(
    const OptionalText& campaignKey, const OptionalText& campaignName, const OptionalText& quantity,
    const OptionalText& cv, const OptionalText& rewardKey)>;
using RewardItemResultHandler = std::function<void(bool success, const OptionalText& rewardKey)>;

// ---- the SDK

class MarketingSdk {
public:
    static constexpr const char* kSdkName = "marketing SDK";
    // What a component class names in Uses() when it works with this SDK.
    static constexpr const char* kUsedAs = "marketing";

    virtual ~MarketingSdk() = default;

    // Plugin, session and user.
    virtual void InitPlugin() = 0;
    virtual void StartSession() = 0;
    virtual void EndSession() = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void SetAge(std::int32_t age) = 0;
    virtual void SetGender(UserGender gender) = 0;

    // Attribution events: first-time experience, retention, buy; with or without a parameter.
    virtual void FirstTimeExperience(const std::string& name) = 0;
    virtual void FirstTimeExperience(const std::string& name, const std::string& parameter) = 0;
    virtual void Retention(const std::string& name) = 0;
    virtual void Retention(const std::string& name, const std::string& parameter) = 0;
    virtual void Buy(const std::string& name) = 0;
    virtual void Buy(const std::string& name, const std::string& parameter) = 0;

    // Live-ops.
    virtual void LiveOpsInit() = 0;
    virtual void LiveOpsResume() = 0;
    virtual void RegisterLiveOpsPopupListener() = 0;
    virtual void LiveOpsShowPopup(const std::string& spaceKey) = 0;

    // Offerwall, video ad and rewards.
    virtual void RegisterOfferwallListener() = 0;
    virtual void OpenOfferwall() = 0;
    virtual void ShowVideoAd() = 0;
    virtual void GetPendingClientRewardItems() = 0;
    virtual void DidGiveRewardItem(const std::string& cv, const std::string& rewardKey) = 0;

    // Coupons.
    virtual void ShowCouponDialog(bool showResultAsToast) = 0;
    virtual void CheckCoupon(const std::string& code) = 0;

    // Client pushes, targeting, push service, cohorts.
    virtual void ClientPushNormal(std::int64_t delaySeconds, const std::string& content,
                                  std::int32_t eventId, bool alwaysShown) = 0;
    virtual void ClientPushBigText(std::int64_t delaySeconds, const std::string& content,
                                   const std::string& bigTitle, const std::string& bigText,
                                   const std::string& summary, std::int32_t eventId,
                                   bool alwaysShown) = 0;
    virtual void SetTargetingData(const std::string& group, std::int32_t value) = 0;
    virtual void SetTargetingData(const std::string& group, const std::string& value) = 0;
    virtual void PushService(bool enable) = 0;
    virtual void SetCustomCohort(std::int32_t slot, const std::string& value) = 0;

    // Commerce events.
    virtual void Purchase(const std::string& orderId, const Product& product, double orderDiscount,
                          double deliveryCharge, PaymentMethod method) = 0;
    virtual void PurchaseBulk(const std::string& orderId, const ProductList& products,
                              double orderDiscount, double deliveryCharge,
                              PaymentMethod method) = 0;
    virtual void DeeplinkOpen(const std::string& link) = 0;
    virtual void ProductView(const Product& product) = 0;
    virtual void Refund(const std::string& orderId, const Product& product,
                        double penaltyCharge) = 0;
    virtual void RefundBulk(const std::string& orderId, const ProductList& products,
                            double penaltyCharge) = 0;
    virtual void AddToCart(const Product& product) = 0;
    virtual void AddToCartBulk(const ProductList& products) = 0;
    virtual void Login(const std::string& userId) = 0;
    virtual void AddToWishList(const Product& product) = 0;
    virtual void CategoryView(const ProductCategory& category) = 0;
    virtual void ReviewOrder(const std::string& orderId, const Product& product,
                             double orderDiscount, double deliveryCharge) = 0;
    virtual void ReviewOrderBulk(const std::string& orderId, const ProductList& products,
                                 double orderDiscount, double deliveryCharge) = 0;
    virtual void PaymentView(const std::string& orderId, const ProductList& products,
                             double orderDiscount, double deliveryCharge) = 0;
    virtual void Search(const std::string& keyword, const ProductList& products) = 0;
    virtual void Share(SharingChannel channel, const Product& product) = 0;
    virtual void ViewHome() = 0;

    // Callback slots, one per kind; each call replaces the slot's handler (an empty function
    // empties it).
    virtual void SetOfferwallClosedHandler(MarketingHandler handler) = 0;
    virtual void SetPlayButtonClickedHandler(MarketingHandler handler) = 0;
    virtual void SetDialogOpenedHandler(MarketingHandler handler) = 0;
    virtual void SetNoAdAvailableHandler(MarketingHandler handler) = 0;
    virtual void SetDialogHiddenHandler(MarketingHandler handler) = 0;
    virtual void SetCouponSucceededHandler(CouponSucceededHandler handler) = 0;
    virtual void SetCouponFailedHandler(TextHandler handler) = 0;       // message
    virtual void SetFanPageOpenedHandler(TextHandler handler) = 0;      // url
    virtual void SetVideoAdLoadFailedHandler(TextHandler handler) = 0;  // message
    virtual void SetVideoAdLoadedHandler(MarketingHandler handler) = 0;
    virtual void SetVideoAdShowFailedHandler(TextHandler handler) = 0;  // message
    virtual void SetVideoAdShownHandler(MarketingHandler handler) = 0;
    virtual void SetVideoAdClosedHandler(MarketingHandler handler) = 0;
    virtual void SetRewardInfoHandler(RewardInfoHandler handler) = 0;
    virtual void SetRewardItemResultHandler(RewardItemResultHandler handler) = 0;
    virtual void SetPopupResourceHandler(FlagHandler handler) = 0;  // result
    virtual void SetPopupCancelledHandler(MarketingHandler handler) = 0;
    virtual void SetPopupClickedHandler(MarketingHandler handler) = 0;
    virtual void SetDeeplinkHandler(TextHandler handler) = 0;  // the deep link
};

}  // namespace xpromo::platform
