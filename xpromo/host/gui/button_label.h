#pragma once
// A button's label broken into the lines that fit its width: at spaces where it can, inside a
// word only when the word alone is too wide, and cut with an ellipsis only when the lines do
// not fit the button's height.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xpromo::host {

// `measure` gives a text's width in the same units as `width`. At least one line is returned
// for a non-empty label; at most `maxLines` (one when `maxLines` is below one).
std::vector<std::string> WrapLabel(std::string_view label, float width, int maxLines,
                                   const std::function<float(std::string_view)>& measure);

}  // namespace xpromo::host
