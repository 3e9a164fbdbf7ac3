/*
 * Turns loads and shows into timed ad events and runs the subscribed handlers for them. A load or
 * show is journalled, then adds entries to a map ordered by due time if the fill mode asks for it.
 * Poll hands the due entries to Deliver, the route scripted events take too; Deliver sets the ad's
 * loaded flag on the delivery thread and has its emitter call the handlers. One non-recursive
 * mutex guards the schedule, fill mode, interstitial list and loaded flags, so it must be released
 * before a delivery starts or a handler runs.
 */
#include "xpromo/host/sim/sim_ads.h"

#include <fmt/format.h>

#include <stdexcept>

namespace xpromo::host {

using platform::AdEvent;
using platform::AdEventArgs;
using platform::AdEventName;

// The handlers subscribed to one ad object's events.
class SimulatedAds::Emitter {
public:
    // Journals as "<prefix>.subscribe" / "<prefix>.unsubscribe" with `id` ahead of the event.
    Emitter(Journal& journal, std::string prefix, nlohmann::json id)
        : journal_(journal), prefix_(std::move(prefix)), id_(std::move(id)) {}

    // The returned subscription removes the slot when dropped. From another thread the drop waits
    // for a running call of that handler, so the dropping thread must not hold a lock the handler
    // needs.
    platform::Subscription Subscribe(AdEvent event, platform::AdHandler handler) {
        auto slot = std::make_shared<Slot>();
        slot->event = event;
        slot->handler = std::move(handler);
        {
            std::lock_guard lock(mutex_);
            slots_.push_back(slot);
        }
        journal_.Record("ads", prefix_ + ".subscribe", Args(event));
        // Holds the slot weakly: slots_ owns it, so once the emitter is gone the lock fails and
        // the closure returns without touching `this`.
        return platform::Subscription([this, weak = std::weak_ptr<Slot>(slot), event] {
            auto held = weak.lock();
            if (!held)
                return;
            {
                // Waits for a call of this handler in progress on the delivery thread.
                std::lock_guard call(held->callMutex);
                // Stops an Emit that has already copied this slot: if handler A drops handler B
                // during an event, B is still in the copy but is skipped.
                held->active = false;
                held->handler = nullptr;
            }
            {
                std::lock_guard lock(mutex_);
                std::erase(slots_, held);
            }
            journal_.Record("ads", prefix_ + ".unsubscribe", Args(event));
        });
    }

    // Calls every handler of `event`, in the order subscribed. Delivery thread only.
    void Emit(const platform::AdObject& sender, AdEvent event, const AdEventArgs& args,
              platform::Logger& log) {
        // Works on a copy, so handlers can subscribe or unsubscribe without blocking on mutex_ or
        // disturbing the loop. A handler added during this event first hears the next one.
        std::vector<std::shared_ptr<Slot>> slots;
        {
            std::lock_guard lock(mutex_);
            slots = slots_;
        }
        for (auto& slot : slots) {
            std::lock_guard call(slot->callMutex);
            if (!slot->active || slot->event != event)
                continue;
            // A throwing handler costs one log line; the handlers after it still run and nothing
            // escapes into the delivery thread.
            try {
                slot->handler(sender, args);
            } catch (const std::exception& e) {
                log.Error(e.what());
            } catch (...) {
                log.Error("unknown exception");
            }
        }
    }

private:
    struct Slot {
        // Held while the handler runs; recursive so that a handler may drop its own
        // subscription.
        std::recursive_mutex callMutex;
        // Guarded by callMutex, unlike `event`, which is fixed before the slot is published.
        bool active = true;
        AdEvent event = AdEvent::Loaded;
        platform::AdHandler handler;
    };

    // The id is an array, so the event name follows it: [name] for the rewarded video, [2, name]
    // for interstitial 2.
    nlohmann::json Args(AdEvent event) const {
        nlohmann::json args = id_;
        args.push_back(AdEventName(event));
        return args;
    }

    Journal& journal_;
    std::string prefix_;
    nlohmann::json id_;
    // Guards slots_. It is not held while a callMutex is being taken, because a running handler
    // holds its callMutex and may then want this one.
    std::mutex mutex_;
    std::vector<std::shared_ptr<Slot>> slots_;
};

class SimulatedAds::Rewarded final : public platform::RewardedVideo {
public:
    // Runs inside the SimulatedAds constructor and reads journal_ there, so journal_ must stay
    // declared ahead of rewarded_.
    explicit Rewarded(SimulatedAds& sdk)
        : sdk_(sdk), emitter_(sdk.journal_, "rewarded", nlohmann::json::array()) {}

    // Leaves loaded_ as it is; the flag changes when the outcome is delivered.
    void LoadAd(const platform::AdRequest&, const std::string& adUnitId) override {
        sdk_.journal_.Record("ads", "rewarded.load", {adUnitId});
        sdk_.AfterLoad(0);
    }
    bool IsLoaded() const override {
        std::lock_guard lock(sdk_.mutex_);
        return loaded_;
    }
    void Show() override {
        sdk_.journal_.Record("ads", "rewarded.show");
        {
            // The lock ends before AfterShow, which takes the same mutex. The flag is cleared
            // whether or not an ad was loaded.
            std::lock_guard lock(sdk_.mutex_);
            loaded_ = false;
        }
        sdk_.AfterShow(0);
    }
    platform::Subscription Subscribe(AdEvent event, platform::AdHandler handler) override {
        return emitter_.Subscribe(event, std::move(handler));
    }

    SimulatedAds& sdk_;
    Emitter emitter_;
    bool loaded_ = false;  // guarded by sdk_.mutex_
};

class SimulatedAds::Interstitial final : public platform::InterstitialAd {
public:
    Interstitial(SimulatedAds& sdk, int number)
        : sdk_(sdk), number_(number), emitter_(sdk.journal_, "interstitial", {number}) {}

    void LoadAd(const platform::AdRequest&) override {
        sdk_.journal_.Record("ads", "interstitial.load", {number_});
        sdk_.AfterLoad(number_);
    }
    bool IsLoaded() const override {
        std::lock_guard lock(sdk_.mutex_);
        return loaded_;
    }
    void Show() override {
        sdk_.journal_.Record("ads", "interstitial.show", {number_});
        {
            std::lock_guard lock(sdk_.mutex_);
            loaded_ = false;
        }
        sdk_.AfterShow(number_);
    }
    // Journals and nothing more: the ad stays in interstitials_, so the numbers of later ads do
    // not shift.
    void Destroy() override { sdk_.journal_.Record("ads", "interstitial.destroy", {number_}); }
    platform::Subscription Subscribe(AdEvent event, platform::AdHandler handler) override {
        return emitter_.Subscribe(event, std::move(handler));
    }

    SimulatedAds& sdk_;
    int number_;
    Emitter emitter_;
    bool loaded_ = false;  // guarded by sdk_.mutex_
};

SimulatedAds::SimulatedAds(Journal& journal, platform::Logger& log, std::function<double()> now)
    : journal_(journal),
      log_(log),
      now_(std::move(now)),
      rewarded_(std::make_unique<Rewarded>(*this)) {}

// Runs what is already queued on the delivery thread. Events still waiting in scheduled_ are
// discarded.
SimulatedAds::~SimulatedAds() {
    delivery_.Drain();
}

void SimulatedAds::Initialize(const std::string& appId) {
    journal_.Record("ads", "initialize", {appId});
}

platform::RewardedVideo& SimulatedAds::RewardedVideoInstance() {
    return *rewarded_;
}

std::shared_ptr<platform::InterstitialAd> SimulatedAds::CreateInterstitial(
    const std::string& adUnitId) {
    std::shared_ptr<Interstitial> ad;
    {
        std::lock_guard lock(mutex_);
        // Numbered under the lock so that two creators cannot get the same number. The list does
        // not shrink, so ad number 3 stays at index 2.
        ad = std::make_shared<Interstitial>(*this, static_cast<int>(interstitials_.size()) + 1);
        interstitials_.push_back(ad);
    }
    journal_.Record("ads", "interstitial.create", {ad->number_, adUnitId});
    return ad;
}

void SimulatedAds::SetPauseOnBackground(bool pause) {
    journal_.Record("ads", "set_pause_on_background", {pause});
}

// Applies to later loads and shows; events already scheduled keep their time and outcome.
void SimulatedAds::SetFill(AdFill fill) {
    std::lock_guard lock(mutex_);
    fill_ = fill;
}

int SimulatedAds::InterstitialCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(interstitials_.size());
}

// Call with mutex_ held. The sequence number keeps events with equal due times in the order
// scheduled. now_ runs under the lock, so it must not call back into this object.
void SimulatedAds::ScheduleLocked(double delay, Pending pending) {
    scheduled_.emplace(std::pair{now_() + delay, sequence_++}, std::move(pending));
}

void SimulatedAds::AfterLoad(int target) {
    std::lock_guard lock(mutex_);
    if (fill_ == AdFill::Auto)
        ScheduleLocked(kFillSeconds, {target, AdEvent::Loaded, {}});
    else if (fill_ == AdFill::None)
        ScheduleLocked(kFillSeconds, {target, AdEvent::FailedToLoad, {"No fill", {}, 0}});
}

// With Auto fill, a rewarded video shown at 10.0 opens at 10.0, rewards at 11.0 and closes at
// 11.5; an interstitial opens at 10.0 and closes at 11.0. In the other modes a show schedules
// nothing.
void SimulatedAds::AfterShow(int target) {
    std::lock_guard lock(mutex_);
    if (fill_ != AdFill::Auto)
        return;
    ScheduleLocked(0, {target, AdEvent::Opening, {}});
    if (target == 0) {
        ScheduleLocked(kRewardSeconds, {0, AdEvent::Rewarded, {{}, "coins", 1}});
        ScheduleLocked(kRewardSeconds + kRewardedCloseSeconds, {0, AdEvent::Closed, {}});
    } else {
        ScheduleLocked(kInterstitialCloseSeconds, {target, AdEvent::Closed, {}});
    }
}

// Takes one event a turn and looks at the map again, so an event that a handler schedules is
// delivered in this same call if it is due by `now`. A due time equal to `now` counts as due.
void SimulatedAds::Poll(double now) {
    for (;;) {
        Pending next;
        {
            std::lock_guard lock(mutex_);
            if (scheduled_.empty() || scheduled_.begin()->first.first > now)
                return;
            next = std::move(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
        }
        Deliver(next, true);
    }
}

std::optional<double> SimulatedAds::NextDue() const {
    std::lock_guard lock(mutex_);
    if (scheduled_.empty())
        return std::nullopt;
    return scheduled_.begin()->first.first;
}

void SimulatedAds::DeliverRewarded(AdEvent event, AdEventArgs args, bool wait) {
    Deliver({0, event, std::move(args)}, wait);
}

// Checks the number on the caller's thread, so a bad one throws before anything is queued. With
// three ads created, 0 becomes 3 and 4 throws.
void SimulatedAds::DeliverInterstitial(int n, AdEvent event, AdEventArgs args, bool wait) {
    {
        std::lock_guard lock(mutex_);
        const int count = static_cast<int>(interstitials_.size());
        if (n == 0 && count == 0)
            throw std::out_of_range("ads: there is no last interstitial (none was created)");
        if (n == 0)
            n = count;
        if (n < 1 || n > count) {
            throw std::out_of_range(
                count == 0
                    ? fmt::format("ads: there is no interstitial {} (none was created)", n)
                    : fmt::format("ads: there is no interstitial {} (created: 1 to {})", n, count));
        }
    }
    // Called after the lock is released: the delivery thread takes mutex_, and waiting for it with
    // the lock held would deadlock.
    Deliver({n, event, std::move(args)}, wait);
}

void SimulatedAds::Deliver(const Pending& pending, bool wait) {
    // Copies `pending`, since a posted delivery may run after this call has returned.
    auto run = [this, pending] {
        // The object and its loaded state, looked up on the delivery thread.
        platform::AdObject* sender = nullptr;
        Emitter* emitter = nullptr;
        std::shared_ptr<Interstitial> keep;
        {
            std::lock_guard lock(mutex_);
            bool* loaded = nullptr;
            if (pending.target == 0) {
                sender = rewarded_.get();
                emitter = &rewarded_->emitter_;
                loaded = &rewarded_->loaded_;
            } else {
                keep = interstitials_.at(static_cast<std::size_t>(pending.target - 1));
                sender = keep.get();
                emitter = &keep->emitter_;
                loaded = &keep->loaded_;
            }
            // Set before the handlers run, so IsLoaded() is already true inside a Loaded handler.
            // Other events, Closed included, leave the flag alone.
            if (pending.event == AdEvent::Loaded)
                *loaded = true;
            else if (pending.event == AdEvent::FailedToLoad)
                *loaded = false;
        }
        // Runs without mutex_, since handlers may call IsLoaded, LoadAd or Show, which lock it.
        emitter->Emit(*sender, pending.event, pending.args, log_);
    };
    if (wait)
        delivery_.RunAndWait(run);
    else
        delivery_.Post(run);
}

}  // namespace xpromo::host
