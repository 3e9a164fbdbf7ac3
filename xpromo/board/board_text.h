#pragma once
// Small text helpers of the board: integer parsing, paths as the logs show them, quoting for
// messages, splitting at a separator and UTF-8 character boundaries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xpromo::board {

// Parses a decimal 32-bit integer with an optional sign and surrounding white space (line
// breaks included). Throws std::invalid_argument or std::out_of_range; `what` names the text in
// the message.
std::int32_t ParseInt32(std::string_view text, std::string_view what);

// A path as the board's logs show it: every '/' as '\'.
std::string ShownPath(std::string_view path);

// Text for an error message: quoted, control characters and broken UTF-8 escaped, long texts
// cut short after `shownBytes` bytes.
std::string Quoted(std::string_view text, std::size_t shownBytes = 40);

// n separators give n + 1 pieces, empty ones included. The views point into `text`.
std::vector<std::string_view> SplitViews(std::string_view text, char separator);

// Length of the valid UTF-8 sequence that starts at `text[at]`, or 0 when none does (overlong
// forms, surrogates and code points past U+10FFFF are refused).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The last UTF-8 character of a non-empty text; a stray byte that ends no valid sequence is a
// character of its own.
std::string_view LastCharacter(std::string_view text);

// `text` without its last character as LastCharacter sees it; empty stays empty.
std::string_view WithoutLastCharacter(std::string_view text);

}  // namespace xpromo::board
