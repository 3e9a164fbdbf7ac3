// The SDKs a play run simulates, one line each.
#include "app/play/sdks/play_ads.h"
#include "app/play/sdks/play_android.h"
#include "app/play/sdks/play_marketing.h"
#include "app/play/sdks/play_sdk.h"

namespace xpromo::app {

std::vector<std::unique_ptr<PlaySdk>> MakePlaySdks(const PlayEnvironment& env) {
    std::vector<std::unique_ptr<PlaySdk>> sdks;
    sdks.push_back(MakeAdsPlaySdk(env));
    sdks.push_back(MakeMarketingPlaySdk(env));
    sdks.push_back(MakeAndroidPlaySdk(env));
    return sdks;
}

}  // namespace xpromo::app
