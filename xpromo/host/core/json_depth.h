#pragma once
// One nesting limit for every JSON text the host and the command read, checked before parsing,
// so that nothing that walks a parsed document (or a scene built from it) recurses without end.
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace xpromo::host {

// Arrays and objects inside each other; a scene object with children takes two levels.
constexpr std::size_t kMaxJsonDepth = 256;

// What JSON deeper than kMaxJsonDepth throws; what() is "nested too deeply (...)".
class JsonTooDeep : public std::runtime_error {
public:
    JsonTooDeep();
};

// Throws JsonTooDeep when `text` opens more than kMaxJsonDepth arrays and objects inside each
// other (brackets inside strings do not count). Says nothing about whether the text is JSON.
void CheckJsonDepth(std::string_view text);

}  // namespace xpromo::host
