// The simulated marketing SDK's callbacks: one slot a kind, replacement, dropped callbacks,
// delivery on the SDK thread, full-width integers and the script form of a callback.
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/marketing/marketing_world.h"
#include "xpromo/host/sim/marketing_callback.h"

namespace xpromo {
namespace {

using platform::MarketingCallbackKind;
using platform::OptionalText;
using support::MarketingWorld;
using Words = std::vector<std::optional<std::string>>;

// Text is put in quotes and an absent value is a bare null, so a missing argument can't be
// mistaken for the text "null".
std::string Show(const OptionalText& t) {
    return t ? '"' + *t + '"' : "null";
}

// What the handlers saw, one "kind args" text a call; handlers run on the SDK thread.
class Seen {
public:
    // Called from handlers on the SDK thread while the test thread may be reading, hence the lock.
    void Add(std::string text) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(text));
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> All() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Mutable so that the const reader All can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

// Fills the slot of `kind` with a handler that writes what it receives into `seen`.
void Fill(platform::MarketingSdk& sdk, MarketingCallbackKind kind, Seen& seen) {
    using K = MarketingCallbackKind;
    // The lambdas below copy the name, because they outlive this function inside the SDK's slots.
    // They hold seen by reference, so it has to stay alive until the last delivery has finished.
    const std::string name = platform::CallbackKindName(kind);
    auto plain = [&seen, name] { seen.Add(name); };
    auto text = [&seen, name](const OptionalText& t) { seen.Add(name + " " + Show(t)); };
    // There is no default case, so a compiler that checks enum switches can point out a new kind.
    // A kind without a case would leave its slot empty, and DeliverAndWait would then return false
    // for it.
    switch (kind) {
        case K::OfferwallClosed:
            sdk.SetOfferwallClosedHandler(plain);
            break;
        case K::PlayButtonClicked:
            sdk.SetPlayButtonClickedHandler(plain);
            break;
        case K::DialogOpened:
            sdk.SetDialogOpenedHandler(plain);
            break;
        case K::NoAdAvailable:
            sdk.SetNoAdAvailableHandler(plain);
            break;
        case K::DialogHidden:
            sdk.SetDialogHiddenHandler(plain);
            break;
        case K::CouponSucceeded:
            // The key is 32 bits wide and the quantity 64, and both are written as plain decimals,
            // so a value cut short on the way would change the text.
            sdk.SetCouponSucceededHandler([&seen](const OptionalText& m, std::int32_t key,
                                                  const OptionalText& item, std::int64_t quantity) {
                seen.Add("coupon_succeeded " + Show(m) + " " + std::to_string(key) + " " +
                         Show(item) + " " + std::to_string(quantity));
            });
            break;
        case K::CouponFailed:
            sdk.SetCouponFailedHandler(text);
            break;
        case K::FanPageOpened:
            sdk.SetFanPageOpenedHandler(text);
            break;
        case K::VideoAdLoadFailed:
            sdk.SetVideoAdLoadFailedHandler(text);
            break;
        case K::VideoAdLoaded:
            sdk.SetVideoAdLoadedHandler(plain);
            break;
        case K::VideoAdShowFailed:
            sdk.SetVideoAdShowFailedHandler(text);
            break;
        case K::VideoAdShown:
            sdk.SetVideoAdShownHandler(plain);
            break;
        case K::VideoAdClosed:
            sdk.SetVideoAdClosedHandler(plain);
            break;
        case K::RewardInfo:
            sdk.SetRewardInfoHandler([&seen](const OptionalText& a, const OptionalText& b,
                                             const OptionalText& c, const OptionalText& d,
                                             const OptionalText& e) {
                seen.Add("reward_info " + Show(a) + " " + Show(b) + " " + Show(c) + " " + Show(d) +
                         " " + Show(e));
            });
            break;
        case K::RewardItemResult:
            // The flag is spelled out as a word, since std::to_string would turn true into 1 and
            // no longer match the script form.
            sdk.SetRewardItemResultHandler([&seen](bool ok, const OptionalText& key) {
                seen.Add(std::string("reward_item_result ") + (ok ? "true " : "false ") +
                         Show(key));
            });
            break;
        case K::PopupResource:
            sdk.SetPopupResourceHandler([&seen](bool result) {
                seen.Add(std::string("popup_resource ") + (result ? "true" : "false"));
            });
            break;
        case K::PopupCancelled:
            sdk.SetPopupCancelledHandler(plain);
            break;
        case K::PopupClicked:
            sdk.SetPopupClickedHandler(plain);
            break;
        case K::Deeplink:
            sdk.SetDeeplinkHandler(text);
            break;
    }
}

// One row of the delivery test: a callback as a script would write it, and the exact text that
// Fill's handler should record for it.
struct KindCase {
    const char* name;
    // The first word is the kind and the rest are its arguments. std::nullopt is a null argument,
    // which is not the same as the word null.
    Words words;       // the script form
    std::string seen;  // what the handler received
};

// GoogleTest finds this overload by argument type and uses it in failure messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// The coupon row tests three things at once: a negative key, a null item name and a quantity of
// 9007199254740993. That quantity is 2^53 + 1, which a double can't hold, so a detour through
// floating point would come out as 9007199254740992 and fail.
const KindCase kKinds[] = {
    {"OfferwallClosed", {"offerwall_closed"}, "offerwall_closed"},
    {"PlayButtonClicked", {"play_button_clicked"}, "play_button_clicked"},
    {"DialogOpened", {"dialog_opened"}, "dialog_opened"},
    {"NoAdAvailable", {"no_ad_available"}, "no_ad_available"},
    {"DialogHidden", {"dialog_hidden"}, "dialog_hidden"},
    {"CouponSucceededQuantityBeyond32Bits",
     {"coupon_succeeded", "ok", "-7", std::nullopt, "9007199254740993"},
     R"(coupon_succeeded "ok" -7 null 9007199254740993)"},
    {"CouponFailed", {"coupon_failed", "expired"}, R"(coupon_failed "expired")"},
    {"FanPageOpened", {"fan_page_opened", "http://fan"}, R"(fan_page_opened "http://fan")"},
    {"VideoAdLoadFailed", {"video_ad_load_failed", std::nullopt}, "video_ad_load_failed null"},
    {"VideoAdLoaded", {"video_ad_loaded"}, "video_ad_loaded"},
    {"VideoAdShowFailed", {"video_ad_show_failed", ""}, R"(video_ad_show_failed "")"},
    {"VideoAdShown", {"video_ad_shown"}, "video_ad_shown"},
    {"VideoAdClosed", {"video_ad_closed"}, "video_ad_closed"},
    {"RewardInfo",
     {"reward_info", "ck", "cn", "3", "cv9", "rk"},
     R"(reward_info "ck" "cn" "3" "cv9" "rk")"},
    {"RewardItemResult", {"reward_item_result", "false", "rk"}, R"(reward_item_result false "rk")"},
    {"PopupResource", {"popup_resource", "true"}, "popup_resource true"},
    {"PopupCancelled", {"popup_cancelled"}, "popup_cancelled"},
    {"PopupClicked", {"popup_clicked"}, "popup_clicked"},
    {"DeeplinkAbsent", {"deeplink", std::nullopt}, "deeplink null"},
};

class CallbackKinds : public testing::TestWithParam<KindCase> {};

// All slots are filled, not just the one under test. A callback sent to the wrong slot would then
// record another kind's text, and one sent to two slots would leave two entries, so the comparison
// with a single-element list catches both.
TEST_P(CallbackKinds, ReachTheirSlotsHandlerWithTheirArguments) {
    MarketingWorld w;
    w.Sdk().InitPlugin();
    Seen seen;
    for (MarketingCallbackKind kind : platform::AllCallbackKinds())
        Fill(w.Sdk(), kind, seen);
    // The wait is needed before seen is read, because the handler runs on another thread. True
    // means that a handler was there to take the callback.
    EXPECT_TRUE(w.Sdk().DeliverAndWait(host::ParseMarketingCallback(GetParam().words)));
    EXPECT_EQ(seen.All(), std::vector<std::string>{GetParam().seen});
}

// The row's name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Kinds, CallbackKinds, testing::ValuesIn(kKinds),
                         [](const auto& i) { return std::string(i.param.name); });

// A slot holds one handler, so the second registration discards the first instead of adding to it.
// Both registrations are still journalled, while the delivery itself adds no record.
TEST(Callbacks, RegisteringReplacesTheSlotsHandler) {
    MarketingWorld w;
    w.Sdk().InitPlugin();
    Seen seen;
    w.Sdk().SetDialogOpenedHandler([&seen] { seen.Add("first"); });
    w.Sdk().SetDialogOpenedHandler([&seen] { seen.Add("second"); });
    w.Sdk().DeliverAndWait(host::ParseMarketingCallback({"dialog_opened"}));
    EXPECT_EQ(seen.All(), std::vector<std::string>{"second"});
    EXPECT_EQ(w.Journal(),
              (std::vector<std::string>{"init_plugin[]", R"(set_callback["dialog_opened"])",
                                        R"(set_callback["dialog_opened"])"}));
}

// A callback without a handler is not an error: DeliverAndWait returns false and the SDK writes
// one Info line that names the kind.
TEST(Callbacks, EmptySlotDropsTheCallbackWithAnInfoLine) {
    MarketingWorld w;
    w.Sdk().InitPlugin();
    EXPECT_FALSE(w.Sdk().DeliverAndWait(host::ParseMarketingCallback({"deeplink", "x"})));
    EXPECT_EQ(w.World().Lines(platform::LogLevel::Info),
              std::vector<std::string>{"marketing SDK: no handler for deeplink, the callback is "
                                       "dropped"});
}

TEST(Callbacks, HandlersRunOnTheSdkThread) {
    MarketingWorld w;
    w.Sdk().InitPlugin();
    platform::Logger& log = w.Engine().Log();
    w.Sdk().SetPopupClickedHandler([&log] { log.Info("PopupClick :::: call"); });
    w.Sdk().Deliver(host::ParseMarketingCallback({"popup_clicked"}));
    // Deliver does not wait for the handler, so the log may be read only after this call.
    w.Sdk().WaitUntilDelivered();
    const auto records = w.World().Log().Records();
    // Fatal, because records[0] is read below.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "PopupClick :::: call");
    EXPECT_EQ(records[0].thread, "sdk");
}

// An exception must not leave the SDK thread, where it would end the process. The SDK turns it
// into an Error line that carries the kind and the what() text, and then takes the next callback.
TEST(Callbacks, HandlerThatThrowsIsAnErrorLineAndDeliveryGoesOn) {
    MarketingWorld w;
    w.Sdk().InitPlugin();
    Seen seen;
    w.Sdk().SetVideoAdShownHandler([] { throw std::runtime_error("boom"); });
    w.Sdk().SetVideoAdClosedHandler([&seen] { seen.Add("closed"); });
    // Not waited for here: callbacks are handled in the order they were delivered, so the wait on
    // video_ad_closed below covers this one too.
    w.Sdk().Deliver(host::ParseMarketingCallback({"video_ad_shown"}));
    w.Sdk().DeliverAndWait(host::ParseMarketingCallback({"video_ad_closed"}));
    EXPECT_EQ(w.World().Lines(platform::LogLevel::Error),
              std::vector<std::string>{"marketing SDK: the video_ad_shown handler failed: boom"});
    EXPECT_EQ(seen.All(), std::vector<std::string>{"closed"});
}

// Checks re-entry. The popup_resource handler already runs on the SDK thread when it calls
// DeliverAndWait, so a plain wait for that same thread would never end. The inner callback must be
// handled by the time the outer call returns, which is why seen can be checked straight away.
TEST(Callbacks, HandlerMayAnswerWithAnotherCallbackAndACall) {
    MarketingWorld w;
    w.Sdk().InitPlugin();
    Seen seen;
    host::SimMarketingSdk& sdk = w.Sdk();
    sdk.SetPopupResourceHandler([&sdk](bool) {
        sdk.LiveOpsShowPopup("testspcae");
        sdk.DeliverAndWait(host::ParseMarketingCallback({"popup_clicked"}));
    });
    sdk.SetPopupClickedHandler([&seen] { seen.Add("clicked"); });
    EXPECT_TRUE(sdk.DeliverAndWait(host::ParseMarketingCallback({"popup_resource", "true"})));
    EXPECT_EQ(seen.All(), std::vector<std::string>{"clicked"});
    // The show call is the last record, since neither of the two callbacks is journalled.
    EXPECT_EQ(w.Journal().back(), R"(live_ops_show_popup["testspcae"])");
    // The record carries the thread that made the call, and this call came from inside a handler.
    EXPECT_EQ(w.Engine().Journal().Records().back().thread, "sdk");
}

// One row of the refusal test: words that must not parse, and the whole message expected for them.
struct BadCase {
    const char* name;
    Words words;
    // Compared in full with what(), so a change of wording in the parser has to be made here as
    // well.
    std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// The argument counts leave out the kind, so the three words of TooFewArguments are reported as
// "got 2". The key 2147483648 is 2^31, one more than a signed 32-bit integer can hold. The
// quantity 12x begins with digits, so a parser that stopped at the first bad character would
// wrongly read 12.
const BadCase kBad[] = {
    {"NoKind", {}, "marketing: a callback kind comes first"},
    {"UnknownKind",
     {"coupon_ok"},
     "marketing: unknown callback kind \"coupon_ok\" (known: offerwall_closed, "
     "play_button_clicked, dialog_opened, no_ad_available, dialog_hidden, coupon_succeeded, "
     "coupon_failed, fan_page_opened, video_ad_load_failed, video_ad_loaded, "
     "video_ad_show_failed, video_ad_shown, video_ad_closed, reward_info, reward_item_result, "
     "popup_resource, popup_cancelled, popup_clicked, deeplink)"},
    {"TooFewArguments",
     {"coupon_succeeded", "m", "1"},
     "marketing coupon_succeeded: takes 4 argument(s) (coupon_succeeded MESSAGE KEY NAME "
     "QUANTITY), got 2"},
    {"ArgumentForAPlainKind",
     {"video_ad_loaded", "x"},
     "marketing video_ad_loaded: takes 0 argument(s) (video_ad_loaded), got 1"},
    {"KeyBeyond32Bits",
     {"coupon_succeeded", "m", "2147483648", "n", "1"},
     "marketing coupon_succeeded: KEY must be a 32-bit integer, not \"2147483648\""},
    {"QuantityNotAnInteger",
     {"coupon_succeeded", "m", "1", "n", "12x"},
     "marketing coupon_succeeded: QUANTITY must be a 64-bit integer, not \"12x\""},
    {"FlagNotABool",
     {"popup_resource", "yes"},
     "marketing popup_resource: RESULT must be true or false, not \"yes\""},
    {"NullFlag",
     {"reward_item_result", std::nullopt, "k"},
     "marketing reward_item_result: SUCCESS must be true or false, not null"},
};

class BadCallbacks : public testing::TestWithParam<BadCase> {};

// Uses try and catch in place of EXPECT_THROW because the message is checked as well as the type.
// An exception of another type passes the catch and fails the test.
TEST_P(BadCallbacks, AreRefusedWithTheReason) {
    try {
        host::ParseMarketingCallback(GetParam().words);
        // Reached just when the parser returns normally.
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Script, BadCallbacks, testing::ValuesIn(kBad),
                         [](const auto& i) { return std::string(i.param.name); });

// Covers callbacks built from typed values, which skip the text parser and so need the same range
// and type checks of their own.
TEST(BadCallbacks, ValuesOutsideTheirWidthAreRefused) {
    using K = MarketingCallbackKind;
    // 1LL << 31 is 2147483648, one past the largest 32-bit key.
    EXPECT_THROW(host::MakeMarketingCallback(K::CouponSucceeded, {"m", 1LL << 31, "n", 1}),
                 std::invalid_argument);
    // The integer 1 is not accepted in place of true.
    EXPECT_THROW(host::MakeMarketingCallback(K::PopupResource, {1}), std::invalid_argument);
    // The lower edge is legal: -(1LL << 31) is the smallest 32-bit key, and -2^62 fits in the
    // 64-bit quantity. Null is accepted for both texts.
    EXPECT_NO_THROW(host::MakeMarketingCallback(
        K::CouponSucceeded, {nullptr, -(1LL << 31), nullptr, std::int64_t(-1) << 62}));
}

}  // namespace
}  // namespace xpromo
