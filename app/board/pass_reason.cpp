// Why a board pass that did not end Shown ended as it did.
#include "app/board/pass_reason.h"

#include <fmt/format.h>

namespace xpromo::app {

namespace {

// Chooses one explanation by testing the possible causes in a fixed order, with ExplainOutcome
// returning at the first that applies. The two helpers scan the requests from the back, so the
// latest match is the one named. They return pointers into the result, valid only while it lives
// and its request list is unchanged.
const RequestLine* LastUnfinished(const BoardPassResult& r) {
    for (auto it = r.requests.rbegin(); it != r.requests.rend(); ++it) {
        if (!it->done)
            return &*it;
    }
    return nullptr;
}

const RequestLine* LastFailed(const BoardPassResult& r) {
    for (auto it = r.requests.rbegin(); it != r.requests.rend(); ++it) {
        // Done is tested first, so a request in flight is not taken for a failure; a finished 302
        // does not count, a 404 does.
        if (it->done && (it->networkError || it->status >= 400))
            return &*it;
    }
    return nullptr;
}

// The error text wins over the status: a 404 with no error text gives "HTTP status 404".
std::string FailureText(const RequestLine& q) {
    if (q.networkError)
        return q.error.empty() ? "network error" : "network error: " + q.error;
    return q.error.empty() ? fmt::format("HTTP status {}", q.status) : q.error;
}

}  // namespace

std::string ExplainOutcome(const BoardPassResult& r, const ReasonContext& c) {
    if (r.state == PassState::Shown)
        return {};
    // A stalled pass without error lines falls through to the request tests below.
    if (r.state == PassState::Stalled && !r.errors.empty())
        return "an error escaped the board: " + r.errors.front();

    const RequestLine* waiting = LastUnfinished(r);
    // Both paths in this block return, so the watchdog wording below is not used for a timed-out
    // pass.
    if (r.state == PassState::TimedOut) {
        if (waiting) {
            return fmt::format(
                "no outcome within the {:g} s time-out; still waiting for a reply "
                "from {} (sent at {:.3f} s)",
                c.timeoutSeconds, waiting->url, waiting->t);
        }
        return fmt::format("no outcome within the {:g} s time-out, in the {}", c.timeoutSeconds,
                           c.phase);
    }
    if (waiting) {
        return fmt::format("the watchdog gave up waiting for a reply from {} (sent at {:.3f} s)",
                           waiting->url, waiting->t);
    }
    if (const RequestLine* failed = LastFailed(r))
        return "last failed request: " + failed->url + ": " + FailureText(*failed);
    if (c.offline) {
        // With a catalogue in the cache, being offline does not explain the failure by itself, so
        // the phase is named too.
        return c.cacheHadCatalogue
                   ? "offline, and the board gave up in the " + c.phase
                   : "offline, and the data folder holds no cached catalogue to fall back on";
    }
    return "the board gave up in the " + c.phase;
}

}  // namespace xpromo::app
