#pragma once
// Text from outside (a catalogue, a server, the board's log) made safe for a terminal or a text
// file: control characters are written as escapes, so an ESC or BEL in a catalogue cannot steer
// the terminal that shows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace xpromo::app {

// C0 controls and DEL become "\xNN" ("\t", "\r", "\n" for those), C1 controls (U+0080 to
// U+009F) "\u00NN"; everything else, backslashes included, is kept as it is.
std::string TerminalText(std::string_view text);

// Columns a terminal gives UTF-8 `text`: wide East Asian characters (Hangul, kana, CJK, full-width
// forms, most emoji) take two, combining marks and zero-width characters none, the rest one;
// broken bytes count one each, as a terminal shows them as one replacement character.
std::size_t DisplayWidth(std::string_view text);
// `text` followed by spaces up to `columns` display columns (as it is when already wider).
std::string PadToWidth(const std::string& text, std::size_t columns);

}  // namespace xpromo::app
