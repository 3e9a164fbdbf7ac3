#pragma once
// Access logs read line by line in constant memory: a file, gzip-compressed or not (told apart
// by its content), or standard input for "-".
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace xpromo::app {

// Longer lines are no request a board makes; they are reported, never kept.
inline constexpr std::size_t kMaxLogLineBytes = 64 * 1024;

// Calls `line` for each line (without its line break, a CR before it dropped) and `overlong`
// for each line of more than kMaxLogLineBytes. Throws std::runtime_error naming `name` when it
// cannot be opened (a folder or device included) or its gzip data is broken; the lines before
// the break have been handed on by then.
void ReadLogLines(const std::string& name, const std::function<void(std::string_view)>& line,
                  const std::function<void()>& overlong);

}  // namespace xpromo::app
