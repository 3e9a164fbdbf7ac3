#pragma once
// The simulated ads SDK: journals every call a component makes, fills loads by itself as its
// fill mode says, and delivers events on its own thread. Driven by the engine loop as a pump,
// so that what it does by itself happens at exact engine times.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "xpromo/host/core/journal.h"
#include "xpromo/host/core/pump.h"
#include "xpromo/host/sim/delivery_thread.h"
#include "xpromo/platform/log.h"
#include "xpromo/platform/sdk/ads_sdk.h"

namespace xpromo::host {

// What the SDK does by itself after a load or a show.
enum class AdFill {
    Auto,    // loads succeed after kFillSeconds; shown ads open, (reward,) and close
    None,    // loads fail after kFillSeconds with "No fill"
    Manual,  // nothing: the script delivers every event
};

class SimulatedAds final : public platform::AdsSdk, public Pump {
public:
    static constexpr double kFillSeconds = 0.5;               // from a load to its outcome
    static constexpr double kRewardSeconds = 1.0;             // from opening to the reward
    static constexpr double kRewardedCloseSeconds = 0.5;      // from the reward to closing
    static constexpr double kInterstitialCloseSeconds = 1.0;  // from opening to closing

    // `now` gives the engine time; `log` takes the error line of a handler that throws.
    SimulatedAds(Journal& journal, platform::Logger& log, std::function<double()> now);
    ~SimulatedAds() override;

    // platform::AdsSdk
    void Initialize(const std::string& appId) override;
    platform::RewardedVideo& RewardedVideoInstance() override;
    std::shared_ptr<platform::InterstitialAd> CreateInterstitial(
        const std::string& adUnitId) override;
    void SetPauseOnBackground(bool pause) override;

    // Pump: delivers what the fill mode scheduled, when it falls due.
    void Poll(double now) override;
    std::optional<double> NextDue() const override;
    bool Busy() const override { return false; }

    void SetFill(AdFill fill);
    // Delivers one event of the rewarded-video singleton on the delivery thread, as the SDK
    // would, whatever state the video is in. Waits until the handlers have returned unless
    // `wait` is false.
    void DeliverRewarded(platform::AdEvent event, platform::AdEventArgs args = {},
                         bool wait = true);
    // The same for interstitial `n` (from 1, in the order created; 0 for the last one).
    // Throws std::out_of_range when there is no such interstitial.
    void DeliverInterstitial(int n, platform::AdEvent event, platform::AdEventArgs args = {},
                             bool wait = true);
    int InterstitialCount() const;
    // Returns once every delivery queued so far has run.
    void Drain() { delivery_.Drain(); }

    class Emitter;
    class Rewarded;
    class Interstitial;

private:
    struct Pending {
        int target = 0;  // 0 for the rewarded video, else the interstitial's number
        platform::AdEvent event;
        platform::AdEventArgs args;
    };
    void ScheduleLocked(double delay, Pending pending);
    void Deliver(const Pending& pending, bool wait);
    void AfterLoad(int target);
    void AfterShow(int target);

    Journal& journal_;
    platform::Logger& log_;
    std::function<double()> now_;
    mutable std::mutex mutex_;
    AdFill fill_ = AdFill::Auto;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Pending> scheduled_;
    std::unique_ptr<Rewarded> rewarded_;
    std::vector<std::shared_ptr<Interstitial>> interstitials_;
    // Last, so that it stops before what its deliveries touch goes away.
    DeliveryThread delivery_{"sdk"};
};

}  // namespace xpromo::host
