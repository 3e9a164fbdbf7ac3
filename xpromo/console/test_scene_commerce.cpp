// The test screen's commerce buttons and touchAction: fresh sample records at every press.
#include <string>

#include "xpromo/console/test_scene.h"

namespace xpromo::console {

namespace {

using platform::Currency;
using platform::Product;

// The five sample attributes, added in this order.
platform::AttributeMap SampleAttributes() {
    platform::AttributeMap map;
    map.Add("att1", "value1");
    map.Add("att2", "value2");
    map.Add("att3", "value3");
    map.Add("att4", "value4");
    map.Add("att5", "value5");
    return map;
}

// A sample product with its own two-level category and its own attributes from `map`.
Product SampleProduct(const platform::AttributeMap& map, Currency currency = Currency::KRW,
                      std::string id = "productID1", std::string name = "productName1") {
    // Both are locals made for this one product, so they can be moved into it below; `map` itself
    // is only read, which lets BulkList pass the same one five times.
    platform::ProductCategory category{"cat1", "cat2"};
    platform::ProductAttributes attributes(map);
    return Product(std::move(id), std::move(name), 100.2, 50.0, 1, currency, std::move(category),
                   std::move(attributes));
}

// Sample, second sample, then three more samples: "productID1" four times, not merged.
platform::ProductList BulkList(const platform::AttributeMap& map) {
    platform::ProductList list;
    list.push_back(SampleProduct(map));
    // The currency repeats the default only because id and name come after it in the parameter
    // list. This is the one entry whose id differs from the rest.
    list.push_back(SampleProduct(map, Currency::KRW, "productID2", "productName2"));
    list.push_back(SampleProduct(map));
    list.push_back(SampleProduct(map));
    list.push_back(SampleProduct(map));
    return list;
}

}  // namespace

// Sends one purchase of the default sample product, in KRW. It needs no Gui, so it can run apart
// from the buttons; CommerceButtons calls it for its first one.
void TestScene::touchAction() {
    const auto map = SampleAttributes();
    Sdk<platform::MarketingSdk>().Purchase("VELTO_PURCHASE_ORDERID", SampleProduct(map), 1000.0,
                                           3500.0, platform::PaymentMethod::CreditCard);
}

// The tests stand alone rather than in an else chain, so a press on one button does not skip the
// Button calls of those after it. Sample records are built inside the branches, so a pass without
// a press builds none.
void TestScene::CommerceButtons() {
    auto& gui = Gui();
    // Looks the SDK up only when a branch calls it. The written return type matters: without it
    // the lambda would return a MarketingSdk by value instead of a reference to the one in use.
    auto sdk = [this]() -> platform::MarketingSdk& { return Sdk<platform::MarketingSdk>(); };
    using platform::PaymentMethod;
    if (gui.Button(rectangle_1_1, "CV2 Purchase I"))  // the only purchase without a button
        touchAction();
    if (gui.Button(rectangle_1_2, "CV2 Purchase II")) {
        const auto map = SampleAttributes();
        // Same order id and amounts as touchAction, with MYR in place of the default KRW, so the
        // currency is the only difference between the two purchases.
        sdk().Purchase("VELTO_PURCHASE_ORDERID", SampleProduct(map, Currency::MYR), 1000.0, 3500.0,
                       PaymentMethod::CreditCard);
    }
    if (gui.Button(rectangle_1_3, "CV2 Purchase III")) {
        const auto map = SampleAttributes();
        // The amounts are fixed literals, not sums over the list, so a change to BulkList or
        // SampleProduct leaves them as they are.
        sdk().PurchaseBulk("VELTO_PURCHASE_BULK_ORDERID", BulkList(map), 10000.0, 4500.0,
                           PaymentMethod::CreditCard);
    }
    if (gui.Button(rectangle_1_4, "deeplinkOpen"))
        sdk().DeeplinkOpen("DEEPLINK_URL");
    if (gui.Button(rectangle_1_5, "productView")) {
        const auto map = SampleAttributes();
        sdk().ProductView(SampleProduct(map));
    }
    if (gui.Button(rectangle_1_6, "refund")) {
        const auto map = SampleAttributes();
        sdk().Refund("VELTO_REFUND_ORDERID", SampleProduct(map), 1000.0);
    }
    if (gui.Button(rectangle_2_1, "refundBulk")) {
        const auto map = SampleAttributes();
        sdk().RefundBulk("VELTO_REFUND_BULK_ORDERID", BulkList(map), 5000.0);
    }
    if (gui.Button(rectangle_2_2, "addToCart")) {
        const auto map = SampleAttributes();
        sdk().AddToCart(SampleProduct(map));
    }
    if (gui.Button(rectangle_2_3, "addToCartBulk")) {
        const auto map = SampleAttributes();
        sdk().AddToCartBulk(BulkList(map));
    }
    if (gui.Button(rectangle_2_4, "login"))
        sdk().Login("LoginID");
    if (gui.Button(rectangle_2_5, "addToWishList")) {
        const auto map = SampleAttributes();
        sdk().AddToWishList(SampleProduct(map));
    }
    // The category is built by hand with four levels, where the one inside SampleProduct has two,
    // so the longer form is sent too.
    if (gui.Button(rectangle_2_6, "categoryView"))
        sdk().CategoryView(platform::ProductCategory{"cat1", "cat2", "cat3", "cat4"});
    if (gui.Button(rectangle_3_1, "reviewOrder")) {
        const auto map = SampleAttributes();
        sdk().ReviewOrder("VELTO_REVIEWORDER_ORDERID", SampleProduct(map), 2000.0, 5000.0);
    }
    if (gui.Button(rectangle_3_2, "reviewOrderBulk")) {
        const auto map = SampleAttributes();
        sdk().ReviewOrderBulk("VELTO_REVIEW_ORDER_BULK_ORDERID", BulkList(map), 5000.0, 5000.0);
    }
    if (gui.Button(rectangle_3_3, "paymentView")) {
        const auto map = SampleAttributes();
        // Unlike the purchase, refund, cart and review calls, which come as a single and a bulk
        // one, the payment view is sent only with the five-entry list.
        sdk().PaymentView("VELTO_PAYMENTVIEW_ORDERID", BulkList(map), 3500.0, 3500.0);
    }
    if (gui.Button(rectangle_3_4, "search")) {
        const auto map = SampleAttributes();
        sdk().Search("VELTO_KEY_WORD", BulkList(map));
    }
    if (gui.Button(rectangle_3_5, "share")) {
        const auto map = SampleAttributes();
        sdk().Share(platform::SharingChannel::Facebook, SampleProduct(map));
    }
    if (gui.Button(rectangle_3_6, "viewHome"))
        sdk().ViewHome();
}

}  // namespace xpromo::console
