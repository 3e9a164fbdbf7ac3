#pragma once
// The simulated marketing SDK in a play run, and its script command:
//   marketing KIND [ARGS...]   delivers one callback and waits until its handler returned;
//                              KIND and ARGS as in xpromo/host/sim/marketing_callback.h, e.g.
//                              marketing coupon_succeeded "ok" 7 item 5000000000
#include <memory>

#include "app/play/sdks/play_sdk.h"

namespace xpromo::app {

std::unique_ptr<PlaySdk> MakeMarketingPlaySdk(const PlayEnvironment& env);

}  // namespace xpromo::app
