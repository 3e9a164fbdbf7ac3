// The simulated marketing SDK's calls: each operation's journal name and arguments, and the
// refusal of every call but init_plugin before the plugin is initialised.
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xpromo/host/core/journal.h"
#include "xpromo/host/sim/sim_marketing.h"
#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo {
namespace {

using platform::Currency;
using platform::MarketingSdk;
using platform::Product;

// A product as the test screen builds it, with its own attribute map.
Product SampleProduct(const char* id, Currency currency) {
    // The order of the Add calls matters, because attributes are journalled in insertion order and
    // kProduct lists att1 first.
    platform::AttributeMap map;
    map.Add("att1", "value1");
    map.Add("att2", "value2");
    // Just the id and the currency vary. The other values are repeated in kProduct, so the two
    // have to be changed together.
    return Product(id, "productName1", 100.2, 50.0, 1, currency, {"cat1", "cat2"},
                   platform::ProductAttributes(map));
}

// The journal form of SampleProduct("productID1", Currency::KRW). Records are compared as whole
// texts, so key order and the .0 in 50.0 count. It must stay above kCalls: both are initialised at
// run time, in the order they are defined here, and the rows of kCalls build their texts from this
// one.
const std::string kProduct =
    R"({"id":"productID1","name":"productName1","price":100.2,"discount":50.0,"quantity":1,)"
    R"("currency":"KRW","category":["cat1","cat2"],"attributes":{"att1":"value1","att2":"value2"}})";

// Both entries are the same product on purpose, so a bulk record has to show kProduct twice;
// duplicates are neither merged nor dropped.
platform::ProductList TwoProducts() {
    return {SampleProduct("productID1", Currency::KRW), SampleProduct("productID1", Currency::KRW)};
}

// One SDK operation, used by two tests: one checks its record after init_plugin, the other its
// refusal before it.
struct CallCase {
    const char* name;
    // Takes the platform interface and not the simulated class, so a row can use just what that
    // interface offers.
    std::function<void(MarketingSdk&)> call;
    // The part before the first bracket is also the name expected in the refusal message.
    std::string record;  // "call[args]" as journalled
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

// Calls with an optional parameter keep one journal name and simply gain an argument, as in
// fte["a"] and fte["a","p"]. SetTargetingData has an integer and a text form, journalled as 10 and
// "v", so the type of the value survives. The 5000000000 in the push row does not fit in 32 bits
// and would come out changed if it were narrowed.
const CallCase kCalls[] = {
    {"StartSession", [](MarketingSdk& s) { s.StartSession(); }, "start_session[]"},
    {"EndSession", [](MarketingSdk& s) { s.EndSession(); }, "end_session[]"},
    {"SetUserId", [](MarketingSdk& s) { s.SetUserId("u1"); }, R"(set_user_id["u1"])"},
    {"SetAge", [](MarketingSdk& s) { s.SetAge(11); }, "set_age[11]"},
    {"SetGender", [](MarketingSdk& s) { s.SetGender(platform::UserGender::Female); },
     R"(set_gender["female"])"},
    {"Fte", [](MarketingSdk& s) { s.FirstTimeExperience("a"); }, R"(fte["a"])"},
    {"FteWithParameter", [](MarketingSdk& s) { s.FirstTimeExperience("a", "p"); },
     R"(fte["a","p"])"},
    {"Ret", [](MarketingSdk& s) { s.Retention("r"); }, R"(ret["r"])"},
    {"RetWithParameter", [](MarketingSdk& s) { s.Retention("r", "p"); }, R"(ret["r","p"])"},
    {"Buy", [](MarketingSdk& s) { s.Buy("b"); }, R"(buy["b"])"},
    {"BuyWithParameter", [](MarketingSdk& s) { s.Buy("b", "p"); }, R"(buy["b","p"])"},
    {"LiveOpsInit", [](MarketingSdk& s) { s.LiveOpsInit(); }, "live_ops_init[]"},
    {"LiveOpsResume", [](MarketingSdk& s) { s.LiveOpsResume(); }, "live_ops_resume[]"},
    {"RegisterLiveOpsPopupListener", [](MarketingSdk& s) { s.RegisterLiveOpsPopupListener(); },
     "register_live_ops_popup_listener[]"},
    {"LiveOpsShowPopup", [](MarketingSdk& s) { s.LiveOpsShowPopup("testspcae"); },
     R"(live_ops_show_popup["testspcae"])"},
    {"RegisterOfferwallListener", [](MarketingSdk& s) { s.RegisterOfferwallListener(); },
     "register_offerwall_listener[]"},
    {"OpenOfferwall", [](MarketingSdk& s) { s.OpenOfferwall(); }, "open_offerwall[]"},
    {"ShowVideoAd", [](MarketingSdk& s) { s.ShowVideoAd(); }, "show_video_ad[]"},
    {"GetPendingClientRewardItems", [](MarketingSdk& s) { s.GetPendingClientRewardItems(); },
     "get_pending_client_reward_items[]"},
    {"DidGiveRewardItem", [](MarketingSdk& s) { s.DidGiveRewardItem("cv1", "rk1"); },
     R"(did_give_reward_item["cv1","rk1"])"},
    {"ShowCouponDialog", [](MarketingSdk& s) { s.ShowCouponDialog(true); },
     "show_coupon_dialog[true]"},
    {"CheckCoupon", [](MarketingSdk& s) { s.CheckCoupon("ABCD1234EFGH"); },
     R"(check_coupon["ABCD1234EFGH"])"},
    {"ClientPushNormal",
     [](MarketingSdk& s) { s.ClientPushNormal(5'000'000'000, "Velto Normal Push", 1, true); },
     R"(client_push_normal[5000000000,"Velto Normal Push",1,true])"},
    {"ClientPushBigText",
     [](MarketingSdk& s) { s.ClientPushBigText(1, "c", "Big title", "Bit text", "s", 1, false); },
     R"(client_push_big_text[1,"c","Big title","Bit text","s",1,false])"},
    {"SetTargetingDataInteger", [](MarketingSdk& s) { s.SetTargetingData("int", 10); },
     R"(set_targeting_data["int",10])"},
    {"SetTargetingDataText", [](MarketingSdk& s) { s.SetTargetingData("g", "v"); },
     R"(set_targeting_data["g","v"])"},
    {"PushService", [](MarketingSdk& s) { s.PushService(false); }, "push_service[false]"},
    {"SetCustomCohort", [](MarketingSdk& s) { s.SetCustomCohort(1, "address_1"); },
     R"(set_custom_cohort[1,"address_1"])"},
    {"Purchase",
     [](MarketingSdk& s) {
         // This row uses another currency than kProduct, so its expected text is a copy of
         // kProduct with the three letters KRW replaced by MYR. The copy matters, as the rows
         // further down still need kProduct unchanged.
         s.Purchase("O1", SampleProduct("productID1", Currency::MYR), 1000.0, 3500.0,
                    platform::PaymentMethod::CreditCard);
     },
     R"(purchase["O1",)" + std::string(kProduct).replace(kProduct.find("KRW"), 3, "MYR") +
         R"(,1000.0,3500.0,"credit_card"])"},
    {"PurchaseBulk",
     [](MarketingSdk& s) {
         // The product list is one argument, so it appears as an array nested inside the argument
         // array. The two amounts differ, so swapping them would show.
         s.PurchaseBulk("O2", TwoProducts(), 1.0, 2.0, platform::PaymentMethod::CreditCard);
     },
     R"(purchase_bulk["O2",[)" + kProduct + "," + kProduct + R"(],1.0,2.0,"credit_card"])"},
    {"DeeplinkOpen", [](MarketingSdk& s) { s.DeeplinkOpen("DEEPLINK_URL"); },
     R"(deeplink_open["DEEPLINK_URL"])"},
    {"ProductView",
     [](MarketingSdk& s) { s.ProductView(SampleProduct("productID1", Currency::KRW)); },
     "product_view[" + kProduct + "]"},
    {"Refund",
     [](MarketingSdk& s) { s.Refund("R1", SampleProduct("productID1", Currency::KRW), 1000.0); },
     R"(refund["R1",)" + kProduct + ",1000.0]"},
    {"RefundBulk", [](MarketingSdk& s) { s.RefundBulk("R2", TwoProducts(), 5000.0); },
     R"(refund_bulk["R2",[)" + kProduct + "," + kProduct + "],5000.0]"},
    {"AddToCart", [](MarketingSdk& s) { s.AddToCart(SampleProduct("productID1", Currency::KRW)); },
     "add_to_cart[" + kProduct + "]"},
    {"AddToCartBulk", [](MarketingSdk& s) { s.AddToCartBulk(TwoProducts()); },
     "add_to_cart_bulk[[" + kProduct + "," + kProduct + "]]"},
    {"Login", [](MarketingSdk& s) { s.Login("LoginID"); }, R"(login["LoginID"])"},
    {"AddToWishList",
     [](MarketingSdk& s) { s.AddToWishList(SampleProduct("productID1", Currency::KRW)); },
     "add_to_wish_list[" + kProduct + "]"},
    {"CategoryView",
     [](MarketingSdk& s) {
         // The four names go in as one list argument, hence the double brackets in the record.
         s.CategoryView({"cat1", "cat2", "cat3", "cat4"});
     },
     R"(category_view[["cat1","cat2","cat3","cat4"]])"},
    {"ReviewOrder",
     [](MarketingSdk& s) {
         s.ReviewOrder("V1", SampleProduct("productID1", Currency::KRW), 2000.0, 5000.0);
     },
     R"(review_order["V1",)" + kProduct + ",2000.0,5000.0]"},
    {"ReviewOrderBulk", [](MarketingSdk& s) { s.ReviewOrderBulk("V2", TwoProducts(), 1.0, 2.0); },
     R"(review_order_bulk["V2",[)" + kProduct + "," + kProduct + "],1.0,2.0]"},
    {"PaymentView", [](MarketingSdk& s) { s.PaymentView("P1", TwoProducts(), 3.0, 4.0); },
     R"(payment_view["P1",[)" + kProduct + "," + kProduct + "],3.0,4.0]"},
    {"Search", [](MarketingSdk& s) { s.Search("VELTO_KEY_WORD", TwoProducts()); },
     R"(search["VELTO_KEY_WORD",[)" + kProduct + "," + kProduct + "]]"},
    {"Share",
     [](MarketingSdk& s) {
         // The enum value is journalled as a lower-case word, ahead of the product.
         s.Share(platform::SharingChannel::Facebook, SampleProduct("productID1", Currency::KRW));
     },
     R"(share["facebook",)" + kProduct + "]"},
    {"ViewHome", [](MarketingSdk& s) { s.ViewHome(); }, "view_home[]"},
    {"SetCallback", [](MarketingSdk& s) { s.SetDeeplinkHandler([](const auto&) {}); },
     R"(set_callback["deeplink"])"},
};

// A journal and a log of its own, without an engine.
class NullLog final : public platform::Logger {
public:
    // Drops what is logged; these tests look at the journal and at exceptions.
    void Write(platform::LogLevel, std::string_view) override {}
};

// The SDK is built from the journal and the log, so it is declared last: members are constructed
// in order of declaration and destroyed in reverse, which keeps both alive for as long as the SDK.
struct Sim {
    host::Journal journal{[] { return 0.0; }};
    NullLog log;
    host::SimMarketingSdk sdk{journal, log};

    // Joins the call and its JSON arguments without a space, which is the form of
    // CallCase::record.
    std::vector<std::string> Records() const {
        std::vector<std::string> out;
        for (const auto& r : journal.Records()) {
            // Not fatal: a record from another SDK fails the test, but the whole list is still
            // returned for the comparison.
            EXPECT_EQ(r.sdk, "marketing");
            out.push_back(r.call + r.args.dump());
        }
        return out;
    }
};

class SimCalls : public testing::TestWithParam<CallCase> {};

// InitPlugin has to run first or the call would be refused. The whole journal is compared, so the
// row's call must add exactly one record, after init_plugin.
TEST_P(SimCalls, JournalNameAndArguments) {
    Sim sim;
    sim.sdk.InitPlugin();
    GetParam().call(sim.sdk);
    EXPECT_EQ(sim.Records(), (std::vector<std::string>{"init_plugin[]", GetParam().record}));
}

TEST_P(SimCalls, RefusedBeforeThePluginIsInitialised) {
    Sim sim;
    // Cuts the record at its first bracket: set_age[11] gives set_age, and a nested list such as
    // category_view[[ still gives category_view.
    const std::string call = GetParam().record.substr(0, GetParam().record.find('['));
    try {
        GetParam().call(sim.sdk);
        FAIL() << "accepted before init_plugin";
    } catch (const std::logic_error& e) {
        // The text is what pins down the cause here. std::invalid_argument derives from
        // std::logic_error, so a refusal for a bad argument would reach this handler too.
        EXPECT_EQ(std::string(e.what()), "marketing SDK: " + call +
                                             " refused: the plugin is not initialised "
                                             "(init_plugin comes first)");
    }
    // A refused call must leave no trace, so the check has to come before the journal is written.
    EXPECT_TRUE(sim.Records().empty());
}

// Both parameterised tests run over kCalls, so a new row there yields an acceptance test and a
// refusal test.
INSTANTIATE_TEST_SUITE_P(Operations, SimCalls, testing::ValuesIn(kCalls),
                         [](const auto& i) { return std::string(i.param.name); });

// The keys are added in reverse alphabetical order on purpose: a container that sorts its keys
// would put alpha first and fail.
TEST(SimRecords, AttributesKeepTheirInsertionOrder) {
    Sim sim;
    sim.sdk.InitPlugin();
    platform::AttributeMap map;
    map.Add("zeta", "1");
    map.Add("alpha", "2");
    sim.sdk.ProductView(
        Product("p", "n", 1.0, 0.0, 2, Currency::KRW, {"c"}, platform::ProductAttributes(map)));
    EXPECT_THAT(sim.Records().back(),
                testing::HasSubstr(R"("attributes":{"zeta":"1","alpha":"2"})"));
}

// These checks sit in the record types themselves, so a bad product is refused while it is being
// built, before any SDK call.
TEST(SimRecords, RecordChecksRefuseBadShapes) {
    EXPECT_THROW(platform::ProductCategory(std::vector<std::string>{}), std::invalid_argument);
    // Six categories are too many, just as an empty list above is too few.
    EXPECT_THROW(platform::ProductCategory({"1", "2", "3", "4", "5", "6"}), std::invalid_argument);
    platform::AttributeMap map;
    map.Add("att1", "value1");
    // A repeated key is refused even with a different value; it does not overwrite the first.
    EXPECT_THROW(map.Add("att1", "other"), std::invalid_argument);
    // The failed Add leaves the map as it was, with its one entry.
    EXPECT_EQ(map.Entries().size(), 1u);
}

}  // namespace
}  // namespace xpromo
