#pragma once
// Pictures of UI panels: what a player would see of a panel and its image slots.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// What the bands of one picture share, worked out before the first band is drawn: the panel's
// slots, where they fall, and each slot's column weights. Bands that pass the same one may be
// drawn on several threads at once (their rows apart); it refers to the panel, which must stay.
class PanelBands {
public:
    PanelBands(const platform::GameObject& panel, const Image& image);
    ~PanelBands();
    PanelBands(const PanelBands&) = delete;
    PanelBands& operator=(const PanelBands&) = delete;

private:
    friend void RenderPanelRows(const platform::GameObject&, const SlotTitles&, Image&, long, long,
                                const PanelBands*);
    struct Slot;
    std::vector<Slot> slots_;
};

// The same picture in parts: PanelCanvas sizes it (pixels not yet set; throws as RenderPanel
// does), and RenderPanelRows draws rows [y0, y1) of it, whole, background included. The bands
// of one picture may pass one `bands` made for that panel and picture.
Image PanelCanvas(const platform::GameObject& panel);
void RenderPanelRows(const platform::GameObject& panel, const SlotTitles& titles, Image& image,
                     long y0, long y1, const PanelBands* bands = nullptr);

// RenderPanel then EncodePng with the fast setting, the drawing of later rows overlapping the
// encoding of earlier ones: what the previews cost a user to wait for.
std::vector<std::uint8_t> RenderPanelPng(const platform::GameObject& panel,
                                         const SlotTitles& titles = {});

}  // namespace xpromo::host
