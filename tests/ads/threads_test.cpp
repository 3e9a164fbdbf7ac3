// The ad placements while the ads SDK delivers on its own thread: the closed handler racing
// ShowInterstitialAd, and a component destroyed while its handlers are being called.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "xpromo/ads/admob.h"
#include "xpromo/ads/register.h"
#include "xpromo/ads/reward_admob.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/sim/sim_ads.h"

namespace xpromo {
namespace {

// An engine with the simulated SDK installed; the SDK outlives the engine's components.
struct AdsWorld {
    AdsWorld() {
        ads::Register(platform::Registry::Global());
        engine = std::make_unique<host::Engine>();
        sim = std::make_unique<host::SimulatedAds>(engine->Journal(), engine->Log(),
                                                   [e = engine.get()] { return e->Now(); });
        sim->SetFill(host::AdFill::Manual);
        engine->Sdks().Install<platform::AdsSdk>(sim.get());
    }
    ~AdsWorld() {
        engine.reset();
        sim.reset();
    }
    int Count(const std::string& call) const {
        auto calls = engine->Journal().Calls("ads");
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::unique_ptr<host::SimulatedAds> sim;
    std::unique_ptr<host::Engine> engine;
};

TEST(AdsThreads, TheClosedHandlerAndShowInterstitialAdDoNotRace) {
    AdsWorld w;
    auto& object = w.engine->CreateObject("Ads");
    auto& admob = object.AddComponent<ads::Admob>();
    admob.And_F = "unit";
    w.engine->RunFor(0);
    constexpr int kCloses = 200;
    constexpr int kShows = 200;
    // Every close to the first interstitial, which the component subscribed to before the SDK
    // thread started: the last one created may not have its handlers yet when a close for it
    // arrives, a close no SDK sends for an ad that was never shown.
    std::thread sdk([&] {
        for (int i = 0; i < kCloses; ++i)
            w.sim->DeliverInterstitial(1, platform::AdEvent::Closed, {}, false);
    });
    for (int i = 0; i < kShows; ++i)
        w.engine->Call(admob, "ShowInterstitialAd");
    sdk.join();
    w.sim->Drain();
    // Every close destroyed the one held then and asked for the next; every show found it not
    // loaded and asked for another.
    EXPECT_EQ(w.Count("interstitial.destroy"), kCloses);
    EXPECT_EQ(w.Count("interstitial.create"), 1 + kCloses + kShows);
    EXPECT_EQ(w.engine->Captured().Count("HandleOnInterstitialAdClosed event received."), kCloses);
    EXPECT_TRUE(w.engine->Captured().Lines(platform::LogLevel::Error).empty());
}

TEST(AdsThreads, NoEventReachesAComponentDestroyedWhileTheSdkDelivers) {
    AdsWorld w;
    auto& object = w.engine->CreateObject("Ads");
    object.AddComponent<ads::RewardAdmob>().And_R = "unit";
    object.AddComponent<ads::Admob>().And_F = "unit";
    w.engine->RunFor(0);
    std::atomic<bool> go{false};
    std::thread sdk([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < 500; ++i) {
            w.sim->DeliverRewarded(platform::AdEvent::Rewarded, {"", "coins", 1}, false);
            w.sim->DeliverInterstitial(0, platform::AdEvent::Closed, {}, false);
        }
    });
    go = true;
    std::this_thread::yield();
    w.engine->DestroyObject(object);
    sdk.join();
    w.sim->Drain();
    // After the unsubscriptions nothing more came from the handlers.
    const auto records = w.engine->Journal().Records();
    std::size_t lastUnsubscribe = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].call.ends_with(".unsubscribe"))
            lastUnsubscribe = i;
    }
    ASSERT_GT(lastUnsubscribe, 0u);
    for (std::size_t i = lastUnsubscribe + 1; i < records.size(); ++i)
        ADD_FAILURE() << "after the component went: " << records[i].call;
    EXPECT_EQ(w.Count("rewarded.unsubscribe"), 4);
}

}  // namespace
}  // namespace xpromo
