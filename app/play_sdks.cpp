// The SDKs a play run simulates, one line each.
#include "app/play_ads.h"
#include "app/play_marketing.h"
#include "app/play_sdk.h"

namespace app {

std::vector<std::unique_ptr<PlaySdk>> MakePlaySdks(const PlayEnvironment& env) {
    std::vector<std::unique_ptr<PlaySdk>> sdks;
    sdks.push_back(MakeAdsPlaySdk(env));
    sdks.push_back(MakeMarketingPlaySdk(env));
    return sdks;
}

}  // namespace app
