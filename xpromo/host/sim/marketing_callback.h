#pragma once
// One marketing-SDK callback as a script or a test hands it to the simulated SDK: its kind and
// its arguments, checked against the kind's parameters.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::host {

enum class CallbackParam { Text, Int32, Int64, Bool };

struct CallbackParamInfo {
    const char* name;  // as usage texts write it: "MESSAGE", "QUANTITY"
    CallbackParam type;
};

// The parameters of a kind, in the order its handler takes them.
const std::vector<CallbackParamInfo>& CallbackParams(platform::MarketingCallbackKind kind);
// "coupon_succeeded MESSAGE KEY NAME QUANTITY".
std::string CallbackUsage(platform::MarketingCallbackKind kind);

struct MarketingCallback {
    platform::MarketingCallbackKind kind;
    // One entry a parameter: a text or null, an integer, a bool (see MakeMarketingCallback).
    nlohmann::json args = nlohmann::json::array();
};

// Throws std::invalid_argument when `args` does not fit the kind: wrong count, a text that is
// not a text or null, an integer out of its width, a flag that is not a bool.
MarketingCallback MakeMarketingCallback(platform::MarketingCallbackKind kind, nlohmann::json args);

// From a script's words: the kind's name, then its arguments (nullopt: an absent text; integers
// in decimal; flags "true" or "false"). Throws std::invalid_argument saying what is wrong.
MarketingCallback ParseMarketingCallback(const std::vector<std::optional<std::string>>& words);

}  // namespace xpromo::host
