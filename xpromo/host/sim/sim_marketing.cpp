// The simulated marketing SDK: the journal of its calls, the plugin check, the callback slots
// and the delivery thread.
#include "xpromo/host/sim/sim_marketing.h"

#include <stdexcept>

#include <fmt/format.h>

namespace xpromo::host {

namespace {

constexpr std::string_view kSdk = "marketing";

using Json = nlohmann::ordered_json;

Json ToJson(const platform::ProductCategory& category) {
    return Json(category.Names());
}

// The ordered json type keeps keys as inserted, so the order of the assignments below is the order
// of the journalled object.
Json ToJson(const platform::Product& p) {
    // Starts as an object so that a product without attributes journals {} and not null.
    Json attributes = Json::object();
    for (const auto& [key, value] : p.attributes.Entries())
        attributes[key] = value;
    Json product = Json::object();
    product["id"] = p.id;
    product["name"] = p.name;
    product["price"] = p.price;
    product["discount"] = p.discount;
    product["quantity"] = p.quantity;
    // Enums are journalled by name, here and in the calls below, so an entry does not depend on
    // their numeric values.
    product["currency"] = platform::CurrencyName(p.currency);
    product["category"] = ToJson(p.category);
    product["attributes"] = std::move(attributes);
    return product;
}

Json ToJson(const platform::ProductList& products) {
    // Starts as an array so that an empty list journals [] and not null.
    Json list = Json::array();
    for (const auto& p : products)
        list.push_back(ToJson(p));
    return list;
}

// Null becomes an absent text, which a handler can tell from an empty one. A missing entry or one
// of another type throws a json exception, which Handle catches and logs.
platform::OptionalText TextAt(const nlohmann::json& args, std::size_t i) {
    if (args.at(i).is_null())
        return std::nullopt;
    return args.at(i).get<std::string>();
}

}  // namespace

SimMarketingSdk::SimMarketingSdk(Journal& journal, platform::Logger& log)
    : journal_(journal), log_(log), delivery_("sdk") {}

// ---- calls

void SimMarketingSdk::Accept(std::string_view call, nlohmann::ordered_json args) {
    // Tested before recording, so a refused call leaves no journal entry, and SetSlot, which calls
    // this first, leaves its slot unchanged.
    if (!initialised_.load()) {
        throw std::logic_error(fmt::format(
            "marketing SDK: {} refused: the plugin is not initialised (init_plugin comes first)",
            call));
    }
    journal_.Record(kSdk, call, std::move(args));
}

// Does not go through Accept, which would refuse it. Calling it again journals another entry and
// changes nothing else, as nothing here resets the flag.
void SimMarketingSdk::InitPlugin() {
    initialised_.store(true);
    journal_.Record(kSdk, "init_plugin");
}

void SimMarketingSdk::StartSession() {
    Accept("start_session");
}
void SimMarketingSdk::EndSession() {
    Accept("end_session");
}
void SimMarketingSdk::SetUserId(const std::string& userId) {
    // The braces build a json array, so even a single argument is journalled as a list: user u1
    // gives ["u1"].
    Accept("set_user_id", {userId});
}
void SimMarketingSdk::SetAge(std::int32_t age) {
    Accept("set_age", {age});
}
void SimMarketingSdk::SetGender(platform::UserGender gender) {
    Accept("set_gender", {platform::GenderName(gender)});
}

// Both overloads journal under one call name, and the length of the argument list tells them
// apart: one entry here, two with a parameter. Retention and Buy work the same way.
void SimMarketingSdk::FirstTimeExperience(const std::string& name) {
    Accept("fte", {name});
}
void SimMarketingSdk::FirstTimeExperience(const std::string& name, const std::string& parameter) {
    Accept("fte", {name, parameter});
}
void SimMarketingSdk::Retention(const std::string& name) {
    Accept("ret", {name});
}
void SimMarketingSdk::Retention(const std::string& name, const std::string& parameter) {
    Accept("ret", {name, parameter});
}
void SimMarketingSdk::Buy(const std::string& name) {
    Accept("buy", {name});
}
void SimMarketingSdk::Buy(const std::string& name, const std::string& parameter) {
    Accept("buy", {name, parameter});
}

void SimMarketingSdk::LiveOpsInit() {
    Accept("live_ops_init");
}
void SimMarketingSdk::LiveOpsResume() {
    Accept("live_ops_resume");
}
// Registering a listener leaves a journal entry but does not gate delivery: popup callbacks reach
// whatever handler their slot holds, registered or not.
void SimMarketingSdk::RegisterLiveOpsPopupListener() {
    Accept("register_live_ops_popup_listener");
}
void SimMarketingSdk::LiveOpsShowPopup(const std::string& spaceKey) {
    Accept("live_ops_show_popup", {spaceKey});
}

void SimMarketingSdk::RegisterOfferwallListener() {
    Accept("register_offerwall_listener");
}
// Opening the offerwall triggers no callback. A script that wants the closed event must pass it to
// Deliver or DeliverAndWait; the same goes for the video ad calls.
void SimMarketingSdk::OpenOfferwall() {
    Accept("open_offerwall");
}
void SimMarketingSdk::ShowVideoAd() {
    Accept("show_video_ad");
}
void SimMarketingSdk::GetPendingClientRewardItems() {
    Accept("get_pending_client_reward_items");
}
void SimMarketingSdk::DidGiveRewardItem(const std::string& cv, const std::string& rewardKey) {
    Accept("did_give_reward_item", {cv, rewardKey});
}

void SimMarketingSdk::ShowCouponDialog(bool showResultAsToast) {
    Accept("show_coupon_dialog", {showResultAsToast});
}
// The code is recorded, not judged: success or failure reaches the component when the script
// delivers the matching coupon callback.
void SimMarketingSdk::CheckCoupon(const std::string& code) {
    Accept("check_coupon", {code});
}

// The delay is recorded as a number and starts no timer. A delay of 60 with content Hi, event 7
// and alwaysShown set gives [60, "Hi", 7, true].
void SimMarketingSdk::ClientPushNormal(std::int64_t delaySeconds, const std::string& content,
                                       std::int32_t eventId, bool alwaysShown) {
    Accept("client_push_normal", {delaySeconds, content, eventId, alwaysShown});
}
void SimMarketingSdk::ClientPushBigText(std::int64_t delaySeconds, const std::string& content,
                                        const std::string& bigTitle, const std::string& bigText,
                                        const std::string& summary, std::int32_t eventId,
                                        bool alwaysShown) {
    Accept("client_push_big_text",
           {delaySeconds, content, bigTitle, bigText, summary, eventId, alwaysShown});
}
// The two overloads share a call name and an argument count, so the json type of the value tells
// them apart: 5 here, "5" from the text overload.
void SimMarketingSdk::SetTargetingData(const std::string& group, std::int32_t value) {
    Accept("set_targeting_data", {group, value});
}
void SimMarketingSdk::SetTargetingData(const std::string& group, const std::string& value) {
    Accept("set_targeting_data", {group, value});
}
void SimMarketingSdk::PushService(bool enable) {
    Accept("push_service", {enable});
}
// The slot number is recorded as given, with no range check.
void SimMarketingSdk::SetCustomCohort(std::int32_t slot, const std::string& value) {
    Accept("set_custom_cohort", {slot, value});
}

// ---- commerce

void SimMarketingSdk::Purchase(const std::string& orderId, const platform::Product& product,
                               double orderDiscount, double deliveryCharge,
                               platform::PaymentMethod method) {
    // The product is nested as one object, so the list has five entries whatever attributes the
    // product carries.
    Accept("purchase", {orderId, ToJson(product), orderDiscount, deliveryCharge,
                        platform::PaymentMethodName(method)});
}
void SimMarketingSdk::PurchaseBulk(const std::string& orderId,
                                   const platform::ProductList& products, double orderDiscount,
                                   double deliveryCharge, platform::PaymentMethod method) {
    // The products form one nested array, so a bulk purchase of a single product still differs
    // from a plain purchase: [{...}] in place of {...}.
    Accept("purchase_bulk", {orderId, ToJson(products), orderDiscount, deliveryCharge,
                             platform::PaymentMethodName(method)});
}
void SimMarketingSdk::DeeplinkOpen(const std::string& link) {
    Accept("deeplink_open", {link});
}
void SimMarketingSdk::ProductView(const platform::Product& product) {
    // Json::array is spelled out because a braced list around a single json value can be read as a
    // copy of that value, which would journal the bare product in place of a one-entry argument
    // list.
    Accept("product_view", Json::array({ToJson(product)}));
}
void SimMarketingSdk::Refund(const std::string& orderId, const platform::Product& product,
                             double penaltyCharge) {
    Accept("refund", {orderId, ToJson(product), penaltyCharge});
}
void SimMarketingSdk::RefundBulk(const std::string& orderId, const platform::ProductList& products,
                                 double penaltyCharge) {
    Accept("refund_bulk", {orderId, ToJson(products), penaltyCharge});
}
void SimMarketingSdk::AddToCart(const platform::Product& product) {
    Accept("add_to_cart", Json::array({ToJson(product)}));
}
void SimMarketingSdk::AddToCartBulk(const platform::ProductList& products) {
    // The outer array is the argument list and the inner one the products: two products give [[p1,
    // p2]], an empty list gives [[]].
    Accept("add_to_cart_bulk", Json::array({ToJson(products)}));
}
void SimMarketingSdk::Login(const std::string& userId) {
    Accept("login", {userId});
}
void SimMarketingSdk::AddToWishList(const platform::Product& product) {
    Accept("add_to_wish_list", Json::array({ToJson(product)}));
}
void SimMarketingSdk::CategoryView(const platform::ProductCategory& category) {
    // The explicit array matters here too. The json library reads a braced list of two-element
    // arrays that start with a text as an object, so a category journalled as ["a", "b"] could
    // turn into {"a": "b"}.
    Accept("category_view", Json::array({ToJson(category)}));
}
void SimMarketingSdk::ReviewOrder(const std::string& orderId, const platform::Product& product,
                                  double orderDiscount, double deliveryCharge) {
    Accept("review_order", {orderId, ToJson(product), orderDiscount, deliveryCharge});
}
void SimMarketingSdk::ReviewOrderBulk(const std::string& orderId,
                                      const platform::ProductList& products, double orderDiscount,
                                      double deliveryCharge) {
    Accept("review_order_bulk", {orderId, ToJson(products), orderDiscount, deliveryCharge});
}
void SimMarketingSdk::PaymentView(const std::string& orderId, const platform::ProductList& products,
                                  double orderDiscount, double deliveryCharge) {
    Accept("payment_view", {orderId, ToJson(products), orderDiscount, deliveryCharge});
}
void SimMarketingSdk::Search(const std::string& keyword, const platform::ProductList& products) {
    // Plain braces suffice here: the first entry is a text and not a pair, so the library keeps
    // the list an array.
    Accept("search", {keyword, ToJson(products)});
}
void SimMarketingSdk::Share(platform::SharingChannel channel, const platform::Product& product) {
    Accept("share", {platform::SharingChannelName(channel), ToJson(product)});
}
void SimMarketingSdk::ViewHome() {
    Accept("view_home");
}

// ---- callback slots

void SimMarketingSdk::SetSlot(platform::MarketingCallbackKind kind, AnyHandler handler) {
    // Comes first because it throws before init_plugin, and outside the lock because the journal
    // needs no protection from slotsMutex_.
    Accept("set_callback", {platform::CallbackKindName(kind)});
    std::lock_guard lock(slotsMutex_);
    // The kind's numeric value is the index, so it must be below kMarketingCallbackKinds. The new
    // handler replaces the old one, and an empty handler clears the slot, though the call is
    // journalled just the same.
    slots_[static_cast<std::size_t>(kind)] = std::move(handler);
}

using K = platform::MarketingCallbackKind;

// Each setter ties a kind to a handler type. Handle later reads the arguments by the type stored,
// so that type must match the parameters MakeMarketingCallback checks for the kind.
void SimMarketingSdk::SetOfferwallClosedHandler(platform::MarketingHandler h) {
    SetSlot(K::OfferwallClosed, std::move(h));
}
void SimMarketingSdk::SetPlayButtonClickedHandler(platform::MarketingHandler h) {
    SetSlot(K::PlayButtonClicked, std::move(h));
}
void SimMarketingSdk::SetDialogOpenedHandler(platform::MarketingHandler h) {
    SetSlot(K::DialogOpened, std::move(h));
}
void SimMarketingSdk::SetNoAdAvailableHandler(platform::MarketingHandler h) {
    SetSlot(K::NoAdAvailable, std::move(h));
}
void SimMarketingSdk::SetDialogHiddenHandler(platform::MarketingHandler h) {
    SetSlot(K::DialogHidden, std::move(h));
}
// The one kind with a handler taking two texts and two integers of different widths; see the
// matching branch in Handle.
void SimMarketingSdk::SetCouponSucceededHandler(platform::CouponSucceededHandler h) {
    SetSlot(K::CouponSucceeded, std::move(h));
}
void SimMarketingSdk::SetCouponFailedHandler(platform::TextHandler h) {
    SetSlot(K::CouponFailed, std::move(h));
}
void SimMarketingSdk::SetFanPageOpenedHandler(platform::TextHandler h) {
    SetSlot(K::FanPageOpened, std::move(h));
}
void SimMarketingSdk::SetVideoAdLoadFailedHandler(platform::TextHandler h) {
    SetSlot(K::VideoAdLoadFailed, std::move(h));
}
void SimMarketingSdk::SetVideoAdLoadedHandler(platform::MarketingHandler h) {
    SetSlot(K::VideoAdLoaded, std::move(h));
}
void SimMarketingSdk::SetVideoAdShowFailedHandler(platform::TextHandler h) {
    SetSlot(K::VideoAdShowFailed, std::move(h));
}
void SimMarketingSdk::SetVideoAdShownHandler(platform::MarketingHandler h) {
    SetSlot(K::VideoAdShown, std::move(h));
}
void SimMarketingSdk::SetVideoAdClosedHandler(platform::MarketingHandler h) {
    SetSlot(K::VideoAdClosed, std::move(h));
}
// Stored as the five-text handler type, so Handle reads five entries from a callback of this kind.
void SimMarketingSdk::SetRewardInfoHandler(platform::RewardInfoHandler h) {
    SetSlot(K::RewardInfo, std::move(h));
}
void SimMarketingSdk::SetRewardItemResultHandler(platform::RewardItemResultHandler h) {
    SetSlot(K::RewardItemResult, std::move(h));
}
// Stored as the flag handler type, so the first argument must be a json bool.
void SimMarketingSdk::SetPopupResourceHandler(platform::FlagHandler h) {
    SetSlot(K::PopupResource, std::move(h));
}
void SimMarketingSdk::SetPopupCancelledHandler(platform::MarketingHandler h) {
    SetSlot(K::PopupCancelled, std::move(h));
}
void SimMarketingSdk::SetPopupClickedHandler(platform::MarketingHandler h) {
    SetSlot(K::PopupClicked, std::move(h));
}
void SimMarketingSdk::SetDeeplinkHandler(platform::TextHandler h) {
    SetSlot(K::Deeplink, std::move(h));
}

// ---- delivery

bool SimMarketingSdk::Handle(const MarketingCallback& callback) {
    // Copied under the lock and run without it, so a handler may set slots itself, even its own.
    // The change applies from the next callback; one that has already made its copy still runs the
    // old handler.
    AnyHandler handler;
    {
        std::lock_guard lock(slotsMutex_);
        handler = slots_[static_cast<std::size_t>(callback.kind)];
    }
    // A slot that was not set holds the variant's first alternative, an empty MarketingHandler, so
    // this test covers it as well as a handler cleared later.
    const bool filled = std::visit([](const auto& h) { return static_cast<bool>(h); }, handler);
    const char* kind = platform::CallbackKindName(callback.kind);
    if (!filled) {
        // An empty slot is logged as information, not as an error, and DeliverAndWait reports it
        // to its caller as false.
        log_.Info(fmt::format("marketing SDK: no handler for {}, the callback is dropped", kind));
        return false;
    }
    const nlohmann::json& a = callback.args;
    try {
        // Chooses by the handler's type, not by the kind. The branches must be `if constexpr`
        // because the lambda is compiled once for each handler type, and a call with another
        // type's arguments would not compile.
        std::visit(
            [&a](const auto& h) {
                using H = std::decay_t<decltype(h)>;
                if constexpr (std::is_same_v<H, platform::MarketingHandler>) {
                    h();
                } else if constexpr (std::is_same_v<H, platform::TextHandler>) {
                    h(TextAt(a, 0));
                } else if constexpr (std::is_same_v<H, platform::FlagHandler>) {
                    h(a.at(0).get<bool>());
                } else if constexpr (std::is_same_v<H, platform::CouponSucceededHandler>) {
                    // The arguments ["Thanks", 12, "Gold", 500] become the text Thanks, a 32-bit
                    // 12, the text Gold and a 64-bit 500.
                    h(TextAt(a, 0), a.at(1).get<std::int32_t>(), TextAt(a, 2),
                      a.at(3).get<std::int64_t>());
                } else if constexpr (std::is_same_v<H, platform::RewardInfoHandler>) {
                    // The texts are independent: a null at one position reaches the handler as an
                    // absent text and does not shift the others.
                    h(TextAt(a, 0), TextAt(a, 1), TextAt(a, 2), TextAt(a, 3), TextAt(a, 4));
                } else {
                    // Makes the build fail when a type is added to AnyHandler without a branch
                    // here, instead of calling it with the wrong arguments.
                    static_assert(std::is_same_v<H, platform::RewardItemResultHandler>);
                    h(a.at(0).get<bool>(), TextAt(a, 1));
                }
            },
            handler);
    } catch (const std::exception& e) {
        // Also takes json exceptions raised while reading the arguments, so a callback built by
        // hand with ill-fitting args ends up here. Nothing is rethrown, so the delivery thread
        // carries on with the next callback.
        log_.Error(fmt::format("marketing SDK: the {} handler failed: {}", kind, e.what()));
    } catch (...) {
        log_.Error(fmt::format("marketing SDK: the {} handler failed: unknown exception", kind));
    }
    // True means that the slot was filled, so it is returned after a handler that threw as well.
    return true;
}

void SimMarketingSdk::Deliver(MarketingCallback callback) {
    // The closure owns the callback, as the caller's copy may be gone when it runs, but it borrows
    // `this`. Handle's result is dropped: a caller that needs it uses DeliverAndWait.
    delivery_.Post([this, callback = std::move(callback)] { Handle(callback); });
}

bool SimMarketingSdk::DeliverAndWait(MarketingCallback callback) {
    bool handled = false;
    // Capturing the locals by reference works because RunAndWait does not return before the
    // closure has finished.
    delivery_.RunAndWait([&] { handled = Handle(callback); });
    return handled;
}

void SimMarketingSdk::WaitUntilDelivered() {
    // Also waits for the handlers of those callbacks to return, so a test can check their effects
    // afterwards.
    delivery_.Drain();
}

}  // namespace xpromo::host
