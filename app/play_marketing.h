#pragma once
// The simulated marketing SDK in a play run, and its script command:
//   marketing KIND [ARGS...]   delivers one callback and waits until its handler returned;
//                              KIND and ARGS as in host/marketing_callback.h, e.g.
//                              marketing coupon_succeeded "ok" 7 item 5000000000
#include <memory>

#include "app/play_sdk.h"

namespace app {

std::unique_ptr<PlaySdk> MakeMarketingPlaySdk(const PlayEnvironment& env);

}  // namespace app
