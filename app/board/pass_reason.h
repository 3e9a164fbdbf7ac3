#pragma once
// Why a board pass that did not end Shown ended as it did, in one line for the user.
#include <string>

#include "app/board/board_pass.h"

namespace xpromo::app {

struct ReasonContext {
    bool offline = false;            // the host reported no network
    bool cacheHadCatalogue = false;  // the data folder held a cached catalogue at the start
    std::string phase;               // the step the pass was in last
    double timeoutSeconds = 0;
};

// Empty for a Shown pass. Otherwise, in this order: the error line of a stalled pass; the
// request the watchdog or the time-out was waiting for; the last failed request's URL and
// error; being offline without a cache; the step the pass was in.
std::string ExplainOutcome(const BoardPassResult& result, const ReasonContext& context);

}  // namespace xpromo::app
