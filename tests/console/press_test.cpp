// Console screens: what one press of each button sends to the marketing SDK and logs, the
// commerce samples of the test screen, and the coupon code setting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/console/console_world.h"
#include "xpromo/console/test_scene.h"

namespace xpromo {
namespace {

using consoletest::C;
using consoletest::Call;
using consoletest::ConsoleWorld;
using Json = nlohmann::ordered_json;

// Builds the sample product the test screen sends. ordered_json keeps keys in the order they are
// inserted, so the order of the assignments is part of the expected value.
Json Product(const char* id = "productID1", const char* name = "productName1",
             const char* currency = "KRW") {
    Json attributes = Json::object();
    // Gives att1 to att5 with the values value1 to value5.
    for (int i = 1; i <= 5; ++i)
        attributes["att" + std::to_string(i)] = "value" + std::to_string(i);
    Json p = Json::object();
    p["id"] = id;
    p["name"] = name;
    // Price and discount are floating point and quantity is an integer; JSON text keeps them
    // apart, as in 50.0 against 1.
    p["price"] = 100.2;
    p["discount"] = 50.0;
    p["quantity"] = 1;
    p["currency"] = currency;
    p["category"] = Json::array({"cat1", "cat2"});
    p["attributes"] = attributes;
    return p;
}

// Five entries of which only the second differs, so both the length and the position of the odd
// one are checked.
Json Bulk() {
    return Json::array(
        {Product(), Product("productID2", "productName2"), Product(), Product(), Product()});
}

// One button press on one screen, with everything it may send and log. An empty list is a real
// expectation, namely that nothing appears.
struct PressCase {
    std::string name;
    int scene;
    std::string label;
    std::vector<Call> calls;
    std::vector<std::string> lines;
};

std::vector<PressCase> PressCases() {
    using consoletest::kCouponScene;
    using consoletest::kStartScene;
    using consoletest::kTestScene;
    // Calls named here are mostly those that several screens send alike, so a changed sample value
    // is corrected in one place.
    const Call normalPush = C("client_push_normal", {1, "Velto Normal Push", 1, true});
    // Sent by the same press as the normal push, right after it; the big-text push has no such
    // second request.
    const Call intTargeting = C("set_targeting_data", {"int", 10});
    const Call bigPush = C("client_push_big_text",
                           {1, "Velto Big Push", "Big title", "Bit text", "summary text", 1, true});
    const Call cohort = C("set_custom_cohort", {1, "address_1"});
    const Call couponDialog = C("show_coupon_dialog", {true});
    // The first purchase button. The second differs from it only in the currency, MYR instead of
    // KRW.
    const Call purchaseKrw =
        C("purchase", {"VELTO_PURCHASE_ORDERID", Product(), 1000.0, 3500.0, "credit_card"});
    // Covers 39 presses: 11 on the first screen, 2 on the coupon screen and all 26 on the test
    // screen. The first screen's "CheckCoupon" and the coupon screen's "Prev" are left out because
    // they navigate. Where a lone product or list is the only argument, Json::array is spelled
    // out: braces around a single json value may copy it instead of wrapping it, depending on the
    // compiler, and the argument list would lose a level. Note that payment_view and search take
    // the five-product list although their names do not say bulk.
    return {
        {"Start_FTEDefault", kStartScene, "FTE Default", {C("fte", {"testFTE"})}, {}},
        {"Start_RETDefault", kStartScene, "RET Default", {C("ret", {"testRET"})}, {}},
        {"Start_RETWithParam",
         kStartScene,
         "RET with Param",
         {C("ret", {"testRET", "testFTE_param"})},
         {}},
        {"Start_BUYDefault", kStartScene, "BUY Default", {C("buy", {"testBUY"})}, {}},
        {"Start_OpenOfferwall", kStartScene, "OpenOfferwall", {C("open_offerwall")}, {}},
        {"Start_ShowAD", kStartScene, "ShowAD", {C("show_video_ad")}, {}},
        {"Start_CouponDialog", kStartScene, "CouponDialog", {couponDialog}, {}},
        {"Start_NormalClientPush",
         kStartScene,
         "NormalClientPushEvent",
         {normalPush, intTargeting},
         {}},
        {"Start_BigTextClientPush", kStartScene, "BigTextClientPush", {bigPush}, {}},
        {"Start_EnableService",
         kStartScene,
         "enableService",
         {C("push_service", {true})},
         {"enableService : True"}},
        {"Start_SetCustomCohort", kStartScene, "setCustomCohort", {cohort}, {}},
        {"Coupon_CouponDialog", kCouponScene, "CouponDialog", {couponDialog}, {}},
        {"Coupon_CheckCoupon",
         kCouponScene,
         "CheckCoupon",
         {C("check_coupon", {"VELTO2024CPN"})},
         {}},
        {"Test_Purchase1", kTestScene, "CV2 Purchase I", {purchaseKrw}, {}},
        {"Test_Purchase2",
         kTestScene,
         "CV2 Purchase II",
         {C("purchase", {"VELTO_PURCHASE_ORDERID", Product("productID1", "productName1", "MYR"),
                         1000.0, 3500.0, "credit_card"})},
         {}},
        {"Test_Purchase3",
         kTestScene,
         "CV2 Purchase III",
         {C("purchase_bulk",
            {"VELTO_PURCHASE_BULK_ORDERID", Bulk(), 10000.0, 4500.0, "credit_card"})},
         {}},
        {"Test_DeeplinkOpen",
         kTestScene,
         "deeplinkOpen",
         {C("deeplink_open", {"DEEPLINK_URL"})},
         {}},
        {"Test_ProductView",
         kTestScene,
         "productView",
         {C("product_view", Json::array({Product()}))},
         {}},
        {"Test_Refund",
         kTestScene,
         "refund",
         {C("refund", {"VELTO_REFUND_ORDERID", Product(), 1000.0})},
         {}},
        {"Test_RefundBulk",
         kTestScene,
         "refundBulk",
         {C("refund_bulk", {"VELTO_REFUND_BULK_ORDERID", Bulk(), 5000.0})},
         {}},
        {"Test_AddToCart",
         kTestScene,
         "addToCart",
         {C("add_to_cart", Json::array({Product()}))},
         {}},
        {"Test_AddToCartBulk",
         kTestScene,
         "addToCartBulk",
         {C("add_to_cart_bulk", Json::array({Bulk()}))},
         {}},
        {"Test_Login", kTestScene, "login", {C("login", {"LoginID"})}, {}},
        {"Test_AddToWishList",
         kTestScene,
         "addToWishList",
         {C("add_to_wish_list", Json::array({Product()}))},
         {}},
        {"Test_CategoryView",
         kTestScene,
         "categoryView",
         {C("category_view", Json::array({Json::array({"cat1", "cat2", "cat3", "cat4"})}))},
         {}},
        {"Test_ReviewOrder",
         kTestScene,
         "reviewOrder",
         {C("review_order", {"VELTO_REVIEWORDER_ORDERID", Product(), 2000.0, 5000.0})},
         {}},
        {"Test_ReviewOrderBulk",
         kTestScene,
         "reviewOrderBulk",
         {C("review_order_bulk", {"VELTO_REVIEW_ORDER_BULK_ORDERID", Bulk(), 5000.0, 5000.0})},
         {}},
        {"Test_PaymentView",
         kTestScene,
         "paymentView",
         {C("payment_view", {"VELTO_PAYMENTVIEW_ORDERID", Bulk(), 3500.0, 3500.0})},
         {}},
        {"Test_Search", kTestScene, "search", {C("search", {"VELTO_KEY_WORD", Bulk()})}, {}},
        {"Test_Share", kTestScene, "share", {C("share", {"facebook", Product()})}, {}},
        {"Test_ViewHome", kTestScene, "viewHome", {C("view_home")}, {}},
        {"Test_OpenOfferwall", kTestScene, "OpenOfferwall", {C("open_offerwall")}, {}},
        {"Test_ShowAD", kTestScene, "ShowAD", {C("show_video_ad")}, {}},
        {"Test_CouponDialog", kTestScene, "CouponDialog", {couponDialog}, {}},
        {"Test_CheckCoupon", kTestScene, "CheckCoupon", {C("check_coupon", {"VELTO2024CPN"})}, {}},
        {"Test_NormalClientPush",
         kTestScene,
         "NormalClientPushEvent",
         {normalPush, intTargeting},
         {}},
        {"Test_BigTextClientPush", kTestScene, "BigTextClientPush", {bigPush}, {}},
        {"Test_EnableService",
         kTestScene,
         "enableService",
         {C("push_service", {true})},
         {"enableService : True"}},
        {"Test_SetCustomCohort", kTestScene, "setCustomCohort", {cohort}, {}},
    };
}

void PrintTo(const PressCase& c, std::ostream* os) {
    *os << c.name;
}

// The coupon screen sets nothing up: it is reached from the first screen, which did.
void ShowScreen(ConsoleWorld& world, int scene) {
    // Without this step the coupon screen would run with no plugin set up. The test screen needs
    // no such detour, as it sends init_plugin itself.
    if (scene == consoletest::kCouponScene)
        world.Show(consoletest::kStartScene);
    world.Show(scene);
}

class OnePress : public testing::TestWithParam<PressCase> {};

// Each case gets a fresh world, so no switch, setting or earlier press can leak into it. Mark
// removes the start-up output, and both lists must then match in full, which catches extra
// requests as well as missing ones.
TEST_P(OnePress, SendsItsRequestsInOrderAndLogsOnlyWhatItShould) {
    const PressCase& c = GetParam();
    ConsoleWorld world;
    ShowScreen(world, c.scene);
    world.Mark();
    world.Press(c.label);
    EXPECT_EQ(world.Calls(), c.calls);
    EXPECT_EQ(world.Lines(), c.lines);
}

// Names carry the screen as a prefix because labels such as "ShowAD" occur on more than one screen
// and test names must be unique.
INSTANTIATE_TEST_SUITE_P(Buttons, OnePress, testing::ValuesIn(PressCases()),
                         [](const auto& i) { return i.param.name; });

// Guards against samples that are changed by being sent. If a press appended to a kept product
// list, the second request would carry ten products instead of five.
TEST(CommerceSamples, TwoPressesSendEqualRequests) {
    ConsoleWorld world;
    world.Show(consoletest::kTestScene);
    world.Mark();
    world.Press("CV2 Purchase III");
    world.Press("CV2 Purchase III");
    const auto calls = world.Calls();
    // Stops here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], calls[1]);
}

TEST(CommerceSamples, TouchActionIsPurchaseTwoInKoreanWon) {
    ConsoleWorld world;
    world.Show(consoletest::kTestScene);
    world.Mark();
    world.Press("CV2 Purchase II");
    // Calls the method by name on the live component, with no button involved. The test screen
    // must be showing, because the lookup results are dereferenced directly.
    world.Engine().Call(*world.Engine().FindObject("Console")->GetComponent<console::TestScene>(),
                        "touchAction");
    const auto calls = world.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Not const, because its currency is overwritten below. The arguments parse to an array with
    // the order id at index 0 and the product at index 1.
    auto ringgit = Json::parse(calls[0].args);
    const auto won = Json::parse(calls[1].args);
    EXPECT_EQ(ringgit[1]["currency"], "MYR");
    EXPECT_EQ(won[1]["currency"], "KRW");
    // With the currency evened out, comparing the whole arrays shows that order id, amounts,
    // payment method and all other product fields agree.
    ringgit[1]["currency"] = "KRW";
    EXPECT_EQ(ringgit, won);
}

TEST(CouponCode, CheckCouponSendsTheStoredCode) {
    ConsoleWorld world;
    // The code is stored before any screen opens, so the result does not depend on whether it is
    // read when the screen starts or when the button is pressed.
    world.Engine().Settings().SetString("console.coupon_code", "ABCDEF123456");
    ShowScreen(world, consoletest::kCouponScene);
    world.Mark();
    world.Press("CheckCoupon");
    // The stored value replaces "VELTO2024CPN", the code sent when nothing has been stored.
    EXPECT_EQ(world.Calls(), (std::vector<Call>{C("check_coupon", {"ABCDEF123456"})}));
}

// The code has the same twelve characters as the accepted one in the test above, but in lower
// case, so letter case alone makes it unacceptable.
TEST(CouponCode, AStoredCodeOfTheWrongShapeIsAnErrorAndSendsNothing) {
    ConsoleWorld world;
    world.Engine().Settings().SetString("console.coupon_code", "abcdef123456");
    ShowScreen(world, consoletest::kCouponScene);
    world.Mark();
    world.Press("CheckCoupon");
    EXPECT_TRUE(world.Calls().empty());
    ASSERT_EQ(world.Lines().size(), 1u);
    // The one logged line must name the setting, so that a reader of the log knows which value to
    // correct.
    EXPECT_NE(world.Lines()[0].find("console.coupon_code"), std::string::npos);

    // On the test screen the pass goes on past "CheckCoupon" with the four buttons after it.
    world.Show(consoletest::kTestScene);
    // The bad code is still stored, since settings belong to the engine and outlast a change of
    // screen. No Mark is needed, as only the drawing is checked.
    world.Press("CheckCoupon");
    // "CheckCoupon" is button 22 of 26. Had the error ended the pass, the list would stop there.
    EXPECT_EQ(world.Gui().Drawn().size(), 26u);
}

}  // namespace
}  // namespace xpromo
