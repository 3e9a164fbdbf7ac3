#pragma once
// The label at the bottom of a slot on a panel's picture: the game's title and the slot's name.
#include <string>

#include "xpromo/host/media/panel_canvas.h"

namespace xpromo::host::panel {

// A label laid out once for all the bands that draw it.
struct LabelLayout {
    long tallest = -1;  // the band's most rows, at the largest size; -1 until known
    bool laidOut = false;
    std::string title, note;  // as shown, cut to fit
    int titlePx = 0, notePx = 0;
    long x = 0, noteX = 0, baseline = 0;
    Box strip{};
};

// The title large and the note (the slot's name) smaller beside it, centred in a dark band at
// the bottom of the slot. Both shrink a little to fit the slot's width, never below a legible
// size; what still does not fit is cut with an ellipsis, the note first. Nothing without a
// font. `layout` keeps what the bands of one picture share; one label is drawn at a time,
// whichever picture it belongs to, since the font is one for the process.
void DrawLabel(Canvas& canvas, Box box, const std::string& title, const std::string& note,
               LabelLayout& layout);

}  // namespace xpromo::host::panel
