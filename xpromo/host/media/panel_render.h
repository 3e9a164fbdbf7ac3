#pragma once
// Pictures of UI panels: what a player would see of a panel and its image slots.
#include <map>
#include <string>

#include "xpromo/host/media/texture.h"
#include "xpromo/platform/object.h"

namespace xpromo::host {

// The game's name to write on a slot, by the slot object's name.
using SlotTitles = std::map<std::string, std::string>;

// Draws `panel` at its rect's size: a background, then every ImageSlot below it (the panel's
// own first, then its descendants in hierarchy order, whether active or not) at the slot's rect,
// taken relative to the panel's top-left corner. The slot's texture is scaled to cover the rect
// without distortion and centred, so the overhanging sides are cropped. A slot without a
// texture is drawn as a placeholder and labelled as one. Each slot is labelled at the bottom with
// its title from `titles` and, smaller beside it, the slot's name (the name alone without a
// title), in the system's fonts (any script, cut with an ellipsis when too long); without a
// font the labels are left out.
Image RenderPanel(const platform::GameObject& panel, const SlotTitles& titles = {});

}  // namespace xpromo::host
