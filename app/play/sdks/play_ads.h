#pragma once
// The simulated ads SDK in a play run, and its script command:
//   ads rewarded EVENT [ARGS]          failed_to_load MESSAGE, rewarded TYPE AMOUNT, or
//                                      loaded, opening, closed, started, completed, leaving
//   ads interstitial N|last EVENT [ARGS]  loaded, failed_to_load MESSAGE, opening, closed,
//                                      leaving, for interstitial N (from 1) or the last one
//   ads fill auto|none|manual          what the SDK does by itself after loads and shows
#include <memory>

#include "app/play/sdks/play_sdk.h"

namespace xpromo::app {

std::unique_ptr<PlaySdk> MakeAdsPlaySdk(const PlayEnvironment& env);

}  // namespace xpromo::app
