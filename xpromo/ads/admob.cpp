// Admob: start-up, request, show-or-request and the two event handlers.
#include "xpromo/ads/admob.h"

#include <stdexcept>

namespace xpromo::ads {

using platform::AdEvent;

// Covers a component that goes without OnDestroy. After OnDestroy the list is empty and the second
// call drops nothing. It must run while the mutex still exists, as a handler in progress may want
// it.
Admob::~Admob() {
    Unsubscribe();
}

// The SDK pointer has to be set before the first request, which throws without it.
void Admob::Start() {
    ads = &Sdk<platform::AdsSdk>();
    ads->SetPauseOnBackground(true);
    RequestInterstitialAd();
}

void Admob::OnDestroy() {
    Unsubscribe();
}

// Each dropped subscription waits for a handler call in progress, which may itself be
// waiting for the lock: so the lock is not held while they go.
void Admob::Unsubscribe() {
    // Declared outside the locked block, so the subscriptions are destroyed only after the lock is
    // released.
    std::vector<platform::Subscription> dropped;
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so a handler that was waiting for it then returns instead of
        // requesting and subscribing again.
        unsubscribed = true;
        dropped = std::move(subscriptions);
        subscriptions.clear();
    }
}

void Admob::RequestInterstitialAd() {
    std::lock_guard lock(mutex);
    RequestInterstitialAdLocked();
}

// The caller must hold the mutex, which is not recursive; that is why this is separate from
// RequestInterstitialAd. After destruction a request is silently ignored, while one before Start
// throws.
void Admob::RequestInterstitialAdLocked() {
    if (unsubscribed)
        return;
    if (!ads) {
        throw std::logic_error(
            "Admob.RequestInterstitialAd: the component has not started, so there is no ads "
            "SDK to ask yet");
    }
    interstitialAd = ads->CreateInterstitial(And_F);
    platform::AdRequest request = platform::AdRequest::Builder().Build();
    interstitialAd->LoadAd(request);
    auto self = this;
    subscriptions.push_back(interstitialAd->Subscribe(
        AdEvent::Closed, [self](auto& s, auto& a) { self->HandleOnInterstitialAdClosed(s, a); }));
    subscriptions.push_back(interstitialAd->Subscribe(
        AdEvent::Loaded, [self](auto& s, auto& a) { self->HandleOnAdLoaded(s, a); }));
}

void Admob::ShowInterstitialAd() {
    std::lock_guard lock(mutex);
    if (!interstitialAd) {
        throw std::logic_error(
            "Admob.ShowInterstitialAd: the component has not started, so there is no "
            "interstitial yet");
    }
    // The check and the show happen under one lock, so the closed handler cannot swap the
    // interstitial between them.
    if (interstitialAd->IsLoaded())
        interstitialAd->Show();
    else
        RequestInterstitialAdLocked();
}

// Records nothing: ShowInterstitialAd asks the interstitial itself whether it has loaded.
void Admob::HandleOnAdLoaded(const platform::AdObject&, const platform::AdEventArgs&) {
    Log().Info("HandleAdLoaded event received");
}

void Admob::HandleOnInterstitialAdClosed(const platform::AdObject&, const platform::AdEventArgs&) {
    Log().Info("HandleOnInterstitialAdClosed event received.");
    std::lock_guard lock(mutex);
    if (unsubscribed)
        return;
    // Never null here, since handlers are subscribed only after a request has set it under the
    // same lock.
    interstitialAd->Destroy();
    RequestInterstitialAdLocked();
}

void Admob::Describe(platform::TypeInfo<Admob>& t) {
    t.Name("Admob")
        .Uses("ads")
        .Field("And_F", &Admob::And_F)
        .Operation("RequestInterstitialAd", &Admob::RequestInterstitialAd,
                   platform::Access::Private)
        .Operation("ShowInterstitialAd", &Admob::ShowInterstitialAd);
}

}  // namespace xpromo::ads
