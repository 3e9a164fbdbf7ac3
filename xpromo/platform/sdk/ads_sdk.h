#pragma once
// The mobile ads SDK as the ad placements use it: initialisation, ad requests, the
// rewarded-video singleton and interstitial ads, and their events.
//
// Events arrive on whatever thread the SDK delivers them from, never necessarily the main one.
// A handler runs until it returns even if its subscription is dropped meanwhile; dropping a
// Subscription waits for a call in progress, so that once it is gone no handler of it runs.
#include <functional>
#include <memory>
#include <string>

namespace xpromo::platform {

enum class AdEvent { Loaded, FailedToLoad, Opening, Rewarded, Closed, Started, Completed, Leaving };

// The event's name as the SDK's journal and scripts spell it ("failed_to_load").
const char* AdEventName(AdEvent event);

// What an event carries: the failure message of a failed load, the reward of a rewarded event;
// empty otherwise.
struct AdEventArgs {
    std::string message;
    std::string rewardType;
    double rewardAmount = 0;
};

// The ad object that raised an event.
class AdObject {
public:
    virtual ~AdObject() = default;
};

using AdHandler = std::function<void(const AdObject& sender, const AdEventArgs& args)>;

// Unsubscribes its handler when reset or destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe)
        : unsubscribe_(std::move(unsubscribe)) {}
    Subscription(Subscription&& other) noexcept : unsubscribe_(std::move(other.unsubscribe_)) {
        other.unsubscribe_ = nullptr;
    }
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            unsubscribe_ = std::move(other.unsubscribe_);
            other.unsubscribe_ = nullptr;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset() {
        if (auto fn = std::move(unsubscribe_)) {
            unsubscribe_ = nullptr;
            fn();
        }
    }

private:
    std::function<void()> unsubscribe_;
};

// A request for an ad, built by a builder; nothing is added to the default one.
class AdRequest {
public:
    class Builder {
    public:
        AdRequest Build() const { return AdRequest(); }
    };
};

// The SDK's one rewarded-video object, shared by everything that fetches it.
class RewardedVideo : public AdObject {
public:
    virtual void LoadAd(const AdRequest& request, const std::string& adUnitId) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
    virtual Subscription Subscribe(AdEvent event, AdHandler handler) = 0;
};

class InterstitialAd : public AdObject {
public:
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
    // Interstitials raise Loaded, FailedToLoad, Opening, Closed and Leaving.
    virtual Subscription Subscribe(AdEvent event, AdHandler handler) = 0;
};

class AdsSdk {
public:
    static constexpr const char* kSdkName = "ads SDK";
    // What a component class names in Uses() when it works with this SDK.
    static constexpr const char* kUsedAs = "ads";
    virtual ~AdsSdk() = default;

    virtual void Initialize(const std::string& appId) = 0;
    virtual RewardedVideo& RewardedVideoInstance() = 0;
    // A new interstitial for the ad unit; shared, since the SDK delivers its events to it.
    virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) = 0;
    // Whether ads pause the app while they are on screen; applied on iOS only.
    virtual void SetPauseOnBackground(bool pause) = 0;
};

}  // namespace xpromo::platform
