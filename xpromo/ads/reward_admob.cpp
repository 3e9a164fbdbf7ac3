// RewardAdmob: start-up, show-or-request and the four event handlers.
#include "xpromo/ads/reward_admob.h"

#include <stdexcept>

namespace xpromo::ads {

using platform::AdEvent;

// Repeats what OnDestroy does, for a component that goes without it; on an empty list it does
// nothing.
RewardAdmob::~RewardAdmob() {
    Unsubscribe();
}

void RewardAdmob::Start() {
    auto& sdk = Sdk<platform::AdsSdk>();
    sdk.Initialize(And_R);
    platform::RewardedVideo& video = sdk.RewardedVideoInstance();
    // Stored before the first subscription, because the rewarded handler requests the next video
    // through this pointer on the SDK's thread.
    rewardBasedVideo.store(&video);
    auto self = this;
    subscriptions.push_back(video.Subscribe(
        AdEvent::Loaded, [self](auto& s, auto& a) { self->HandleRewardBasedVideoLoaded(s, a); }));
    subscriptions.push_back(video.Subscribe(AdEvent::FailedToLoad, [self](auto& s, auto& a) {
        self->HandleRewardBasedVideoFailedToLoad(s, a);
    }));
    subscriptions.push_back(video.Subscribe(
        AdEvent::Opening, [self](auto& s, auto& a) { self->HandleRewardBasedVideoOpened(s, a); }));
    subscriptions.push_back(video.Subscribe(AdEvent::Rewarded, [self](auto& s, auto& a) {
        self->HandleRewardBasedVideoRewarded(s, a);
    }));
    // Comes last, so the handlers are in place for the outcome of the very first load. Later loads
    // use the same video object, so Start subscribes only once.
    RequestRewardedVideo();
}

// The SDK must not reach a component that is gone: each dropped subscription waits for a
// handler call in progress.
void RewardAdmob::OnDestroy() {
    Unsubscribe();
}

void RewardAdmob::Unsubscribe() {
    // The subscriptions end with this local, on return. No lock is needed: the handlers set flags
    // and request videos but never touch the list, so waiting for one cannot deadlock on it.
    auto dropped = std::move(subscriptions);
    subscriptions.clear();
}

// Every use of the video goes through here, so a call before Start fails with the operation's name
// instead of following a null pointer.
platform::RewardedVideo& RewardAdmob::Singleton(const char* operation) const {
    platform::RewardedVideo* video = rewardBasedVideo.load();
    if (!video) {
        throw std::logic_error(std::string("RewardAdmob.") + operation +
                               ": the component has not started, so there is no rewarded video "
                               "to use yet");
    }
    return *video;
}

// Runs on the main thread from Start and the public calls, and on the SDK's thread from the
// rewarded handler.
void RewardAdmob::RequestRewardedVideo() {
    const std::string adUnitId = And_R;
    platform::AdRequest request = platform::AdRequest::Builder().Build();
    Singleton("RequestRewardedVideo").LoadAd(request, adUnitId);
}

void RewardAdmob::RequestAd() {
    // Called only for its check, so that an error before Start names RequestAd and not the private
    // method it forwards to.
    Singleton("RequestAd");
    RequestRewardedVideo();
}

void RewardAdmob::ShowRewardAd() {
    platform::RewardedVideo& video = Singleton("ShowRewardAd");
    // Asks the video and not the Load flag, which stays 1 after a showing until a load fails. When
    // nothing is loaded this only requests: no handler shows the video later, so the caller has to
    // call again.
    if (video.IsLoaded())
        video.Show();
    else
        RequestRewardedVideo();
}

void RewardAdmob::HandleRewardBasedVideoLoaded(const platform::AdObject&,
                                               const platform::AdEventArgs&) {
    Load = 1;
}

void RewardAdmob::HandleRewardBasedVideoFailedToLoad(const platform::AdObject&,
                                                     const platform::AdEventArgs&) {
    Load = 0;
}

void RewardAdmob::HandleRewardBasedVideoOpened(const platform::AdObject&,
                                               const platform::AdEventArgs&) {
    Open = 1;
}

// The reward's type and amount change nothing: whoever reads Reward decides what it is worth.
void RewardAdmob::HandleRewardBasedVideoRewarded(const platform::AdObject&,
                                                 const platform::AdEventArgs&) {
    Reward = 1;
    // Prepares the next video as soon as the reward is earned. A viewing without a reward requests
    // nothing here; a later RequestAd or ShowRewardAd has to.
    RequestRewardedVideo();
}

// The flags are registered as fields, so graphs refer to them by these names; renaming one here
// breaks such graphs.
void RewardAdmob::Describe(platform::TypeInfo<RewardAdmob>& t) {
    t.Name("RewardAdmob")
        .Uses("ads")
        .Field("And_R", &RewardAdmob::And_R)
        .Field("Load", &RewardAdmob::Load)
        .Field("Reward", &RewardAdmob::Reward)
        .Field("Open", &RewardAdmob::Open)
        .Operation("RequestRewardedVideo", &RewardAdmob::RequestRewardedVideo,
                   platform::Access::Private)
        .Operation("RequestAd", &RewardAdmob::RequestAd)
        .Operation("ShowRewardAd", &RewardAdmob::ShowRewardAd);
}

}  // namespace xpromo::ads
