// The nesting limit of JSON that we read.
#include "xpromo/host/core/json_depth.h"

#include <string>

namespace xpromo::host {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("nested too deeply (more than " + std::to_string(kMaxJsonDepth) +
                         " levels of arrays and objects)") {}

void CheckJsonDepth(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 256, the 256th bracket open at once passes and the 257th throws.
            if (++depth > kMaxJsonDepth)
                throw JsonTooDeep();
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only above zero: a stray closer must not wrap the unsigned depth around to a
            // huge value.
            --depth;
        }
    }
}

}  // namespace xpromo::host
