#pragma once
// Admob: places the ads SDK's interstitials; shows the loaded one or asks for the next, and
// after each close destroys the held one and requests another.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xpromo/platform/object.h"
#include "xpromo/platform/sdk/ads_sdk.h"

namespace xpromo::ads {

class Admob : public platform::Component {
public:
    std::string And_F;  // ad unit id of every interstitial

    ~Admob() override;

    void Start() override;
    void OnDestroy() override;

    // Shows the held interstitial when it has loaded, else replaces it with a new request.
    void ShowInterstitialAd();

    void HandleOnAdLoaded(const platform::AdObject& sender, const platform::AdEventArgs& args);
    // Destroys the interstitial held now (not necessarily the sender) and requests the next.
    void HandleOnInterstitialAdClosed(const platform::AdObject& sender,
                                      const platform::AdEventArgs& args);

    static void Describe(platform::TypeInfo<Admob>& t);

private:
    void RequestInterstitialAd();
    void RequestInterstitialAdLocked();
    void Unsubscribe();

    // The closed handler runs on the SDK's thread and ShowInterstitialAd on the main one: both
    // take this lock around the held interstitial and the subscriptions.
    std::mutex mutex;
    // The newest interstitial. Replaced ones are dropped here, not destroyed; the SDK keeps
    // them alive and their handlers stay subscribed while the component lives.
    std::shared_ptr<platform::InterstitialAd> interstitialAd;
    std::vector<platform::Subscription> subscriptions;
    bool unsubscribed = false;        // set when destroyed: handlers then do nothing
    platform::AdsSdk* ads = nullptr;  // set by Start, for handlers off the main thread
};

}  // namespace xpromo::ads
