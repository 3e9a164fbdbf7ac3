/*
 * Lets a play script drive the simulated ads SDK: deliver ad events by hand or choose how ads are
 * filled. A command's fields pass through the same parsers twice, first in Check, where only the
 * exceptions matter, and later in Run, which hands the result to the simulation. Run therefore
 * relies on Check having accepted the same fields. The event table decides both which events each
 * ad type accepts and which names an error message lists.
 */
#include "app/play/sdks/play_ads.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "xpromo/host/sim/sim_ads.h"

namespace xpromo::app {

namespace {

using platform::AdEvent;

// An event is listed once, whichever ad type raises it; the rewarded video accepts each of them.
struct EventKind {
    AdEvent event;
    bool interstitial;  // interstitials raise it too
};

constexpr EventKind kEvents[] = {
    {AdEvent::Loaded, true},     {AdEvent::FailedToLoad, true}, {AdEvent::Opening, true},
    {AdEvent::Rewarded, false},  {AdEvent::Closed, true},       {AdEvent::Started, false},
    {AdEvent::Completed, false}, {AdEvent::Leaving, true},
};

// With interstitial set this gives "loaded, failed_to_load, opening, closed, leaving", in table
// order; without it, all the events.
std::string Names(bool interstitial) {
    std::string out;
    for (const auto& e : kEvents) {
        if (!interstitial || e.interstitial)
            out += out.empty() ? platform::AdEventName(e.event)
                               : std::string(", ") + platform::AdEventName(e.event);
    }
    return out;
}

// Treats a field that is not there and a bare null alike: both throw, with what naming the gap.
const std::string& Field(const std::vector<ScriptField>& fields, std::size_t i, const char* what) {
    if (i >= fields.size() || !fields[i])
        throw std::invalid_argument(fmt::format("{} is missing", what));
    return *fields[i];
}

// One event with its arguments, read from fields[at...].
struct ParsedEvent {
    AdEvent event;
    platform::AdEventArgs args;
};

// With interstitial set, events only the rewarded video raises are refused as unknown. The
// argument count must match exactly.
ParsedEvent ParseEvent(const std::vector<ScriptField>& fields, std::size_t at, bool interstitial) {
    const std::string& name = Field(fields, at, "the event");
    const EventKind* found = nullptr;
    for (const auto& e : kEvents) {
        if (name == platform::AdEventName(e.event) && (!interstitial || e.interstitial))
            found = &e;
    }
    if (!found) {
        throw std::invalid_argument(fmt::format(
            "'{}' is not an event of {} ({})", name,
            interstitial ? "an interstitial" : "the rewarded video", Names(interstitial)));
    }
    ParsedEvent out{found->event, {}};
    // Cannot wrap below zero, as Field has proved that index at exists. For "ads rewarded rewarded
    // coins 5" there are 4 fields and at is 1, so extra is 4 - 1 - 1 = 2.
    const std::size_t extra = fields.size() - at - 1;
    if (found->event == AdEvent::FailedToLoad) {
        if (extra != 1)
            throw std::invalid_argument("failed_to_load takes one MESSAGE");
        // A bare null becomes an empty message. The reward type below is treated the same way, but
        // a null AMOUNT is an error.
        out.args.message = fields[at + 1].value_or(std::string());
    } else if (found->event == AdEvent::Rewarded) {
        if (extra != 2)
            throw std::invalid_argument("rewarded takes TYPE and AMOUNT");
        out.args.rewardType = fields[at + 1].value_or(std::string());
        const std::string& amount = Field(fields, at + 2, "AMOUNT");
        double v = 0;
        auto [end, ec] = std::from_chars(amount.data(), amount.data() + amount.size(), v);
        // The whole text has to be used up, so "5x" fails. from_chars also accepts "inf" and
        // "nan", which the last test keeps out.
        if (ec != std::errc() || end != amount.data() + amount.size() || !std::isfinite(v))
            throw std::invalid_argument(fmt::format("AMOUNT must be a number, not '{}'", amount));
        out.args.rewardAmount = v;
    } else if (extra != 0) {
        throw std::invalid_argument(fmt::format("{} takes no arguments", name));
    }
    return out;
}

// 0 for "last", else the interstitial's number from 1.
int ParseInterstitial(const std::vector<ScriptField>& fields) {
    const std::string& n = Field(fields, 1, "the interstitial (N or last)");
    if (n == "last")
        return 0;
    int v = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    // Refusing numbers below 1 keeps 0 free to mean "last".
    if (ec != std::errc() || end != n.data() + n.size() || v < 1)
        throw std::invalid_argument(
            fmt::format("the interstitial must be a number from 1 or last, not '{}'", n));
    return v;
}

class AdsPlaySdk final : public PlaySdk {
public:
    // The clock lambda holds the engine by reference and the engine is given the address of sim_,
    // so neither may go away while the other still uses it.
    explicit AdsPlaySdk(host::Engine& engine)
        : sim_(engine.Journal(), engine.Log(), [&engine] { return engine.Now(); }) {
        engine.AddPump(sim_);
        engine.Sdks().Install<platform::AdsSdk>(&sim_);
    }

    std::string_view Word() const override { return "ads"; }

    void Check(const std::vector<ScriptField>& fields) const override {
        const std::string& what = Field(fields, 0, "rewarded, interstitial or fill");
        if (what == "rewarded") {
            // The result is dropped; parsing is done for its exceptions.
            ParseEvent(fields, 1, false);
        } else if (what == "interstitial") {
            ParseInterstitial(fields);
            ParseEvent(fields, 2, true);
        } else if (what == "fill") {
            if (fields.size() != 2)
                throw std::invalid_argument("usage: ads fill auto|none|manual");
            ParseFill(Field(fields, 1, "the fill mode"));
        } else {
            throw std::invalid_argument(
                fmt::format("expected rewarded, interstitial or fill, not '{}'", what));
        }
    }

    void Run(const std::vector<ScriptField>& fields) override {
        // Dereferenced without a test, because Check has already refused a missing or null first
        // field.
        const std::string& what = *fields[0];
        if (what == "rewarded") {
            auto e = ParseEvent(fields, 1, false);
            sim_.DeliverRewarded(e.event, e.args);
        } else if (what == "interstitial") {
            auto e = ParseEvent(fields, 2, true);
            // Check has limited the first word to three, so the else branch below can only be
            // fill.
            sim_.DeliverInterstitial(ParseInterstitial(fields), e.event, e.args);
        } else {
            sim_.SetFill(ParseFill(*fields[1]));
        }
    }

private:
    static host::AdFill ParseFill(const std::string& mode) {
        if (mode == "auto")
            return host::AdFill::Auto;
        if (mode == "none")
            return host::AdFill::None;
        if (mode == "manual")
            return host::AdFill::Manual;
        throw std::invalid_argument(
            fmt::format("the fill mode is auto, none or manual, not '{}'", mode));
    }

    host::SimulatedAds sim_;
};

}  // namespace

std::unique_ptr<PlaySdk> MakeAdsPlaySdk(const PlayEnvironment& env) {
    return std::make_unique<AdsPlaySdk>(env.engine);
}

}  // namespace xpromo::app
