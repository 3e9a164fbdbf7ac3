/*
 * Gives each ad event a fixed lowercase word, with underscores between words as in
 * "failed_to_load".
 */
#include "xpromo/platform/sdk/ads_sdk.h"

namespace xpromo::platform {

const char* AdEventName(AdEvent event) {
    switch (event) {
        case AdEvent::Loaded:
            return "loaded";
        case AdEvent::FailedToLoad:
            return "failed_to_load";
        case AdEvent::Opening:
            return "opening";
        case AdEvent::Rewarded:
            return "rewarded";
        case AdEvent::Closed:
            return "closed";
        case AdEvent::Started:
            return "started";
        case AdEvent::Completed:
            return "completed";
        case AdEvent::Leaving:
            return "leaving";
    }
    // Any value that no case above covers ends here, so the result is never null and can be used
    // as text directly.
    return "unknown";
}

}  // namespace xpromo::platform
