// Marketing-SDK callbacks: each kind's parameters, and building a checked callback from
// values or from a script's words.
#include "xpromo/host/sim/marketing_callback.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

namespace xpromo::host {

using platform::MarketingCallbackKind;

// The one table of parameters: the order here is the order in which both builders check arguments
// and CallbackUsage names them. The lists are static, so the returned reference stays valid after
// the call.
const std::vector<CallbackParamInfo>& CallbackParams(MarketingCallbackKind kind) {
    using K = MarketingCallbackKind;
    using P = CallbackParam;
    static const std::vector<CallbackParamInfo> none;
    static const std::vector<CallbackParamInfo> message = {{"MESSAGE", P::Text}};
    static const std::vector<CallbackParamInfo> url = {{"URL", P::Text}};
    static const std::vector<CallbackParamInfo> couponSucceeded = {
        {"MESSAGE", P::Text}, {"KEY", P::Int32}, {"NAME", P::Text}, {"QUANTITY", P::Int64}};
    // QUANTITY is a text here but a 64-bit integer for CouponSucceeded, so MakeMarketingCallback
    // takes "5" for this kind and refuses the number 5.
    static const std::vector<CallbackParamInfo> rewardInfo = {{"CAMPAIGN_KEY", P::Text},
                                                              {"CAMPAIGN_NAME", P::Text},
                                                              {"QUANTITY", P::Text},
                                                              {"CV", P::Text},
                                                              {"REWARD_KEY", P::Text}};
    static const std::vector<CallbackParamInfo> rewardItemResult = {{"SUCCESS", P::Bool},
                                                                    {"REWARD_KEY", P::Text}};
    static const std::vector<CallbackParamInfo> popupResource = {{"RESULT", P::Bool}};
    static const std::vector<CallbackParamInfo> link = {{"LINK", P::Text}};
    switch (kind) {
        case K::CouponSucceeded:
            return couponSucceeded;
        case K::CouponFailed:
        case K::VideoAdLoadFailed:
        case K::VideoAdShowFailed:
            return message;
        case K::FanPageOpened:
            return url;
        case K::RewardInfo:
            return rewardInfo;
        case K::RewardItemResult:
            return rewardItemResult;
        case K::PopupResource:
            return popupResource;
        case K::Deeplink:
            return link;
        // These kinds carry no arguments, so CheckCount refuses any that are given. The switch has
        // no default, which lets a compiler with switch warnings point out an enum value that has
        // no case.
        case K::OfferwallClosed:
        case K::PlayButtonClicked:
        case K::DialogOpened:
        case K::NoAdAvailable:
        case K::DialogHidden:
        case K::VideoAdLoaded:
        case K::VideoAdShown:
        case K::VideoAdClosed:
        case K::PopupCancelled:
        case K::PopupClicked:
            return none;
    }
    return none;
}

// For CouponSucceeded this gives the kind's name followed by " MESSAGE KEY NAME QUANTITY".
std::string CallbackUsage(MarketingCallbackKind kind) {
    std::string usage = platform::CallbackKindName(kind);
    for (const CallbackParamInfo& p : CallbackParams(kind))
        usage += std::string(" ") + p.name;
    return usage;
}

namespace {

// The count must match exactly, and both builders call this before their loops: that keeps args[i]
// and words[i + 1] in range, as the loops run over the parameters and not over what was given.
void CheckCount(MarketingCallbackKind kind, std::size_t given) {
    const std::size_t expected = CallbackParams(kind).size();
    if (given != expected) {
        throw std::invalid_argument(fmt::format("marketing {}: takes {} argument(s) ({}), got {}",
                                                platform::CallbackKindName(kind), expected,
                                                CallbackUsage(kind), given));
    }
}

// Builds the exception and leaves the throwing to the caller.
std::invalid_argument BadArgument(MarketingCallbackKind kind, const CallbackParamInfo& param,
                                  std::string_view what, const std::string& given) {
    return std::invalid_argument(fmt::format("marketing {}: {} must be {}, not {}",
                                             platform::CallbackKindName(kind), param.name, what,
                                             given));
}

// The phrases complete BadArgument's sentence "must be ..., not ...".
const char* Expected(CallbackParam type) {
    switch (type) {
        case CallbackParam::Text:
            return "a text or null";
        case CallbackParam::Int32:
            return "a 32-bit integer";
        case CallbackParam::Int64:
            return "a 64-bit integer";
        case CallbackParam::Bool:
            return "true or false";
    }
    return "?";
}

// Takes the whole text or nothing. from_chars allows a leading minus but no plus sign or leading
// space, the comparison with end refuses "12x", and a value too large for Int sets ec:
// "2147483648" fails as 32 bits and passes as 64.
template <class Int>
std::optional<Int> ParseInteger(const std::string& text) {
    Int value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

// Checks values that are already typed and converts nothing: the string "5" does not pass for an
// integer, nor does 5.0, which JSON holds as a floating-point number. The arguments move into the
// result only after each one has passed.
MarketingCallback MakeMarketingCallback(MarketingCallbackKind kind, nlohmann::json args) {
    if (!args.is_array())
        throw std::invalid_argument(fmt::format("marketing {}: the arguments must be a list",
                                                platform::CallbackKindName(kind)));
    CheckCount(kind, args.size());
    const auto& params = CallbackParams(kind);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const nlohmann::json& a = args[i];
        bool fits = false;
        switch (params[i].type) {
            case CallbackParam::Text:
                fits = a.is_null() || a.is_string();
                break;
            case CallbackParam::Int32:
                // The JSON library stores unsigned and signed integers apart, so each is compared
                // in its own type. Read as signed, 18446744073709551615 would turn into -1 and
                // pass the range check.
                fits = a.is_number_integer() &&
                       (a.is_number_unsigned()
                            ? a.get<std::uint64_t>() <=
                                  std::uint64_t(std::numeric_limits<std::int32_t>::max())
                            : (a.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                               a.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()));
                break;
            case CallbackParam::Int64:
                // A value stored as signed fits by its type; only an unsigned one above
                // 9223372036854775807 has to be refused.
                fits = a.is_number_integer() &&
                       (!a.is_number_unsigned() ||
                        a.get<std::uint64_t>() <=
                            std::uint64_t(std::numeric_limits<std::int64_t>::max()));
                break;
            case CallbackParam::Bool:
                fits = a.is_boolean();
                break;
        }
        // With the replace handler, dump writes a substitute for invalid UTF-8 in a string; by
        // default it would throw its own error in place of this message.
        if (!fits)
            throw BadArgument(kind, params[i], Expected(params[i].type),
                              a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return MarketingCallback{kind, std::move(args)};
}

// The first word names the kind and the rest are its arguments in table order; an empty optional
// stands for null. Words are converted by the parameter's type, so the same "5" becomes a string
// for a text and a number for an integer.
MarketingCallback ParseMarketingCallback(const std::vector<std::optional<std::string>>& words) {
    if (words.empty() || !words[0])
        throw std::invalid_argument("marketing: a callback kind comes first");
    const auto kind = platform::CallbackKindFromName(*words[0]);
    if (!kind) {
        // The message lists all known kinds, so that a misspelt word in a script can be corrected
        // from it.
        std::string known;
        for (MarketingCallbackKind k : platform::AllCallbackKinds())
            known += (known.empty() ? "" : ", ") + std::string(platform::CallbackKindName(k));
        throw std::invalid_argument(
            fmt::format("marketing: unknown callback kind \"{}\" (known: {})", *words[0], known));
    }
    // The kind itself is not an argument. The check above has ruled out an empty list, so the
    // subtraction cannot wrap around.
    CheckCount(*kind, words.size() - 1);
    const auto& params = CallbackParams(*kind);
    nlohmann::json args = nlohmann::json::array();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::optional<std::string>& word = words[i + 1];
        const CallbackParamInfo& param = params[i];
        if (param.type == CallbackParam::Text) {
            // A missing word becomes JSON null, which only text parameters accept; an empty word
            // stays an empty string.
            args.push_back(word ? nlohmann::json(*word) : nlohmann::json());
            continue;
        }
        // The quotes tell the word "null" from a missing word in the error message.
        const std::string given = word ? "\"" + *word + "\"" : "null";
        if (!word)
            throw BadArgument(*kind, param, Expected(param.type), given);
        if (param.type == CallbackParam::Bool) {
            // Only these two exact spellings count; "True" and "1" are refused.
            if (*word != "true" && *word != "false")
                throw BadArgument(*kind, param, Expected(param.type), given);
            args.push_back(*word == "true");
        } else if (param.type == CallbackParam::Int32) {
            auto value = ParseInteger<std::int32_t>(*word);
            if (!value)
                throw BadArgument(*kind, param, Expected(param.type), given);
            args.push_back(*value);
        } else {
            // This branch takes every type not named above, which today is Int64 alone; a type
            // added to CallbackParam would be parsed as a 64-bit integer here.
            auto value = ParseInteger<std::int64_t>(*word);
            if (!value)
                throw BadArgument(*kind, param, Expected(param.type), given);
            args.push_back(*value);
        }
    }
    // Each argument was built with its parameter's own type, so the result meets the rules of
    // MakeMarketingCallback without a second pass.
    return MarketingCallback{*kind, std::move(args)};
}

}  // namespace xpromo::host
