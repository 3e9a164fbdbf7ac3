#pragma once
// RewardAdmob: places the ads SDK's rewarded videos and exposes their state to the game's
// graphs as three 32-bit flags.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "xpromo/platform/object.h"
#include "xpromo/platform/sdk/ads_sdk.h"

namespace xpromo::ads {

class RewardAdmob : public platform::Component {
public:
    // The one id given to the SDK: the app id at initialisation and the ad unit id of every
    // rewarded-video load.
    std::string And_R;
    // Written by the SDK's handlers on its delivery thread, read by the graphs on the main one.
    std::atomic<std::int32_t> Load{0};    // 1 after a loaded video, 0 after a failed load
    std::atomic<std::int32_t> Reward{0};  // 1 once a viewer earned the reward; never reset here
    std::atomic<std::int32_t> Open{0};    // 1 once a video opened; never reset here

    ~RewardAdmob() override;

    void Start() override;
    void OnDestroy() override;

    // Exactly RequestRewardedVideo.
    void RequestAd();
    // Shows the loaded video, or requests one when none is loaded.
    void ShowRewardAd();

    void HandleRewardBasedVideoLoaded(const platform::AdObject& sender,
                                      const platform::AdEventArgs& args);
    void HandleRewardBasedVideoFailedToLoad(const platform::AdObject& sender,
                                            const platform::AdEventArgs& args);
    void HandleRewardBasedVideoOpened(const platform::AdObject& sender,
                                      const platform::AdEventArgs& args);
    void HandleRewardBasedVideoRewarded(const platform::AdObject& sender,
                                        const platform::AdEventArgs& reward);

    static void Describe(platform::TypeInfo<RewardAdmob>& t);

private:
    void RequestRewardedVideo();
    // Throws std::logic_error naming `operation` when the component has not started yet.
    platform::RewardedVideo& Singleton(const char* operation) const;
    void Unsubscribe();

    // Set once by Start on the main thread, before any handler is subscribed.
    std::atomic<platform::RewardedVideo*> rewardBasedVideo{nullptr};
    std::vector<platform::Subscription> subscriptions;  // main thread only
};

}  // namespace xpromo::ads
