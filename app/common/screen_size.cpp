/*
 * Splits the text at its first x and accepts it only when both sides are whole numbers within the
 * limit; the validator runs the same parse and turns a refusal into the option's message.
 */
#include "app/common/screen_size.h"

#include <charconv>
#include <string_view>

namespace xpromo::app {

bool ParseScreen(const std::string& text, int& width, int& height) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    auto number = [](std::string_view s, int& v) {
        if (s.empty())
            return false;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars stops at the first character that is no digit, so the end check refuses
        // "1080x1920x2", whose second part is "1920x2".
        return ec == std::errc() && end == s.data() + s.size() && v >= 1 && v <= kMaxScreenSide;
    };
    std::string_view view(text);
    return number(view.substr(0, x), width) && number(view.substr(x + 1), height);
}

std::string CheckScreen(const std::string& text) {
    int w = 0, h = 0;
    return ParseScreen(text, w, h) ? std::string()
                                   : "expected WIDTHxHEIGHT, e.g. 1080x1920, each side 1 to "
                                     "16384, got '" +
                                         text + "'";
}

}  // namespace xpromo::app
