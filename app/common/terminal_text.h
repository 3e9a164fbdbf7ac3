#pragma once
// Text from outside (a catalogue, a server, the board's log) made safe for a terminal or a text
// file: control characters are written as escapes, so an ESC or BEL in a catalogue cannot steer
// the terminal that shows it.
#include <string>
#include <string_view>

namespace xpromo::app {

// C0 controls and DEL become "\xNN" ("\t", "\r", "\n" for those), C1 controls (U+0080 to
// U+009F) "\u00NN"; everything else, backslashes included, is kept as it is.
std::string TerminalText(std::string_view text);

}  // namespace xpromo::app
