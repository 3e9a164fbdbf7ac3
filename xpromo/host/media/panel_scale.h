#pragma once
// A texture scaled to cover a slot of a panel's picture, band by band.
#include <memory>

#include "xpromo/host/media/panel_canvas.h"
#include "xpromo/platform/services.h"

namespace xpromo::host::panel {

// Draws one texture into its slot's box: scaled to cover the box without distortion and
// centred, the overhanging sides cropped. The columns' weights are worked out once, for every
// band; a band works out its rows' own.
class SlotScaler {
public:
    // Null when the texture has no pixels to show or no column of the box is on the picture.
    static std::unique_ptr<SlotScaler> For(const platform::Texture& texture, Box box,
                                           int pictureWidth);
    ~SlotScaler();
    SlotScaler(const SlotScaler&) = delete;
    SlotScaler& operator=(const SlotScaler&) = delete;

    // The rows of `box` on `canvas`; `texture` is the one the scaler was made for.
    void Draw(Canvas& canvas, Box box, const platform::Texture& texture) const;

private:
    struct Columns;
    explicit SlotScaler(std::unique_ptr<Columns> columns);
    std::unique_ptr<Columns> columns_;
};

// Whether the texture has pixels for its size.
bool UsableTexture(const platform::Texture* texture);

}  // namespace xpromo::host::panel
