#pragma once
// Pictures of UI panels: what a player would see of a panel and its image slots.
#include "host/texture.h"
#include "platform/object.h"

namespace host {

// Draws `panel` at its rect's size: a background, then every ImageSlot below it (the panel's
// own first, then its descendants in hierarchy order, whether active or not) at the slot's rect,
// taken relative to the panel's top-left corner, with the slot's texture scaled to fill the rect.
// A slot without a texture is drawn as a placeholder. Slot names are written on the slot.
Image RenderPanel(const platform::GameObject& panel);

}  // namespace host
