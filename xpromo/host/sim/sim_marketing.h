#pragma once
// The simulated marketing SDK: journals every call (sdk "marketing"), refuses every call but
// init_plugin until the plugin is initialised, keeps one handler a callback kind and delivers
// callbacks on its own thread, named "sdk".
//
// Install it in an engine and keep it alive while the engine runs. It writes to the engine's
// journal and log, so nothing may be left queued for delivery once the engine is gone:
//
//   host::SimMarketingSdk marketing(engine.Journal(), engine.Log());
//   engine.Sdks().Install<platform::MarketingSdk>(&marketing);
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "xpromo/host/core/journal.h"
#include "xpromo/host/sim/delivery_thread.h"
#include "xpromo/host/sim/marketing_callback.h"
#include "xpromo/platform/log.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::host {

class SimMarketingSdk final : public platform::MarketingSdk {
public:
    SimMarketingSdk(Journal& journal, platform::Logger& log);
    // Delivers what is still queued, then stops the delivery thread.
    ~SimMarketingSdk() override = default;
    SimMarketingSdk(const SimMarketingSdk&) = delete;
    SimMarketingSdk& operator=(const SimMarketingSdk&) = delete;

    // Queues a callback for the SDK thread and returns at once.
    void Deliver(MarketingCallback callback);
    // Delivers a callback on the SDK thread and returns once its handler has returned, or the
    // callback was dropped for an empty slot. Returns whether a handler ran. From the SDK
    // thread itself (a handler delivering another callback) it runs the handler in place.
    bool DeliverAndWait(MarketingCallback callback);
    // Returns once every callback queued before the call has been delivered or dropped.
    void WaitUntilDelivered();
    bool PluginInitialised() const { return initialised_.load(); }

    // platform::MarketingSdk
    void InitPlugin() override;
    void StartSession() override;
    void EndSession() override;
    void SetUserId(const std::string& userId) override;
    void SetAge(std::int32_t age) override;
    void SetGender(platform::UserGender gender) override;
    void FirstTimeExperience(const std::string& name) override;
    void FirstTimeExperience(const std::string& name, const std::string& parameter) override;
    void Retention(const std::string& name) override;
    void Retention(const std::string& name, const std::string& parameter) override;
    void Buy(const std::string& name) override;
    void Buy(const std::string& name, const std::string& parameter) override;
    void LiveOpsInit() override;
    void LiveOpsResume() override;
    void RegisterLiveOpsPopupListener() override;
    void LiveOpsShowPopup(const std::string& spaceKey) override;
    void RegisterOfferwallListener() override;
    void OpenOfferwall() override;
    void ShowVideoAd() override;
    void GetPendingClientRewardItems() override;
    void DidGiveRewardItem(const std::string& cv, const std::string& rewardKey) override;
    void ShowCouponDialog(bool showResultAsToast) override;
    void CheckCoupon(const std::string& code) override;
    void ClientPushNormal(std::int64_t delaySeconds, const std::string& content,
                          std::int32_t eventId, bool alwaysShown) override;
    void ClientPushBigText(std::int64_t delaySeconds, const std::string& content,
                           const std::string& bigTitle, const std::string& bigText,
                           const std::string& summary, std::int32_t eventId,
                           bool alwaysShown) override;
    void SetTargetingData(const std::string& group, std::int32_t value) override;
    void SetTargetingData(const std::string& group, const std::string& value) override;
    void PushService(bool enable) override;
    void SetCustomCohort(std::int32_t slot, const std::string& value) override;
    void Purchase(const std::string& orderId, const platform::Product& product,
                  double orderDiscount, double deliveryCharge,
                  platform::PaymentMethod method) override;
    void PurchaseBulk(const std::string& orderId, const platform::ProductList& products,
                      double orderDiscount, double deliveryCharge,
                      platform::PaymentMethod method) override;
    void DeeplinkOpen(const std::string& link) override;
    void ProductView(const platform::Product& product) override;
    void Refund(const std::string& orderId, const platform::Product& product,
                double penaltyCharge) override;
    void RefundBulk(const std::string& orderId, const platform::ProductList& products,
                    double penaltyCharge) override;
    void AddToCart(const platform::Product& product) override;
    void AddToCartBulk(const platform::ProductList& products) override;
    void Login(const std::string& userId) override;
    void AddToWishList(const platform::Product& product) override;
    void CategoryView(const platform::ProductCategory& category) override;
    void ReviewOrder(const std::string& orderId, const platform::Product& product,
                     double orderDiscount, double deliveryCharge) override;
    void ReviewOrderBulk(const std::string& orderId, const platform::ProductList& products,
                         double orderDiscount, double deliveryCharge) override;
    void PaymentView(const std::string& orderId, const platform::ProductList& products,
                     double orderDiscount, double deliveryCharge) override;
    void Search(const std::string& keyword, const platform::ProductList& products) override;
    void Share(platform::SharingChannel channel, const platform::Product& product) override;
    void ViewHome() override;
    void SetOfferwallClosedHandler(platform::MarketingHandler handler) override;
    void SetPlayButtonClickedHandler(platform::MarketingHandler handler) override;
    void SetDialogOpenedHandler(platform::MarketingHandler handler) override;
    void SetNoAdAvailableHandler(platform::MarketingHandler handler) override;
    void SetDialogHiddenHandler(platform::MarketingHandler handler) override;
    void SetCouponSucceededHandler(platform::CouponSucceededHandler handler) override;
    void SetCouponFailedHandler(platform::TextHandler handler) override;
    void SetFanPageOpenedHandler(platform::TextHandler handler) override;
    void SetVideoAdLoadFailedHandler(platform::TextHandler handler) override;
    void SetVideoAdLoadedHandler(platform::MarketingHandler handler) override;
    void SetVideoAdShowFailedHandler(platform::TextHandler handler) override;
    void SetVideoAdShownHandler(platform::MarketingHandler handler) override;
    void SetVideoAdClosedHandler(platform::MarketingHandler handler) override;
    void SetRewardInfoHandler(platform::RewardInfoHandler handler) override;
    void SetRewardItemResultHandler(platform::RewardItemResultHandler handler) override;
    void SetPopupResourceHandler(platform::FlagHandler handler) override;
    void SetPopupCancelledHandler(platform::MarketingHandler handler) override;
    void SetPopupClickedHandler(platform::MarketingHandler handler) override;
    void SetDeeplinkHandler(platform::TextHandler handler) override;

private:
    using AnyHandler = std::variant<platform::MarketingHandler, platform::TextHandler,
                                    platform::FlagHandler, platform::CouponSucceededHandler,
                                    platform::RewardInfoHandler, platform::RewardItemResultHandler>;
    // Throws std::logic_error unless the plugin is initialised; journals the call otherwise.
    void Accept(std::string_view call,
                nlohmann::ordered_json args = nlohmann::ordered_json::array());
    void SetSlot(platform::MarketingCallbackKind kind, AnyHandler handler);
    // Runs the slot's handler on the calling thread; false when the slot is empty.
    bool Handle(const MarketingCallback& callback);

    Journal& journal_;
    platform::Logger& log_;
    std::atomic<bool> initialised_{false};

    std::mutex slotsMutex_;  // guards slots_; never held while a handler runs
    std::array<AnyHandler, platform::kMarketingCallbackKinds> slots_;

    DeliveryThread delivery_;  // last: stops before the slots and the log go
};

}  // namespace xpromo::host
