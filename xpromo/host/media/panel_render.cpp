// Pictures of UI panels: what a player would see of a panel and its image slots.
#include "xpromo/host/media/panel_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "xpromo/host/media/panel_canvas.h"
#include "xpromo/host/media/panel_label.h"
#include "xpromo/host/media/panel_scale.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::host {
namespace {

using panel::Box;
using panel::Canvas;
using panel::LabelLayout;
using panel::Rgba;
using panel::SlotScaler;
using panel::UsableTexture;

// Draws a panel's picture in bands of rows. PanelCanvas checks the size and allocates the pixels,
// PanelBands works out each slot's box and column weights once, and RenderPanelRows paints the
// background and then the slots for one band. Slots are painted in the order CollectSlots finds
// them, so a later one covers an earlier one where they overlap. Bands sharing a PanelBands write
// separate rows; the label layouts are the state they change in common, and DrawLabel locks around
// those.
constexpr Rgba kBackground = {0x30, 0x30, 0x30, 0xff};
constexpr Rgba kPlaceholder = {0xc8, 0xc8, 0xc8, 0xff};
constexpr Rgba kPlaceholderCross = {0x78, 0x78, 0x78, 0xff};
constexpr const char* kPlaceholderTitle = "placeholder: no image";

long Round(float v) {
    // A NaN passes through std::clamp unchanged, and std::lround has no defined result for it.
    if (std::isnan(v))
        return 0;
    // Rects far off the picture only need to stay far off; clamp before converting.
    const double clamped = std::clamp(static_cast<double>(v), -1e9, 1e9);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The 1e9 limit also keeps a
    // corner plus a size, at most 2e9, within a 32-bit long.
    return std::lround(clamped);
}

Box SlotBox(const platform::Rect& slot, const platform::Rect& panel) {
    const long x0 = Round(slot.x - panel.x);
    const long y0 = Round(slot.y - panel.y);
    return {x0, y0, x0 + std::max<long>(Round(slot.width), 0),
            y0 + std::max<long>(Round(slot.height), 0)};
}

// The box must not be empty, since its sides are divisors below; DrawSlot checks that first.
void DrawPlaceholder(Canvas& canvas, Box box) {
    canvas.Fill(box, kPlaceholder);
    const long w = box.Width(), h = box.Height();
    const long thickness = std::max<long>(1, std::min(w, h) / 64);
    const Box clipped = canvas.Clip(box);
    // Both diagonals, tested per pixel so any aspect ratio gets a clean cross.
    for (long y = clipped.y0; y < clipped.y1; ++y) {
        for (long x = clipped.x0; x < clipped.x1; ++x) {
            // Positions are fractions of the whole box, not of the clipped part, so the cross
            // lines up from one band to the next.
            const double fx = (static_cast<double>(x - box.x0) + 0.5) / static_cast<double>(w);
            const double fy = (static_cast<double>(y - box.y0) + 0.5) / static_cast<double>(h);
            // Scaling by the shorter side turns the fractions into pixels. In a 200x100 box, pixel
            // (100, 50) has fx 0.5025 and fy 0.505, so d1 is 0.25 and d2 is 0.75: both are under
            // the thickness of 1 and the pixel is on the cross.
            const double span = static_cast<double>(std::min(w, h));
            const double d1 = std::fabs(fx - fy) * span;
            const double d2 = std::fabs(fx + fy - 1) * span;
            if (d1 < thickness || d2 < thickness)
                canvas.Blend(x, y, kPlaceholderCross.data());
        }
    }
}

void DrawSlot(Canvas& canvas, const platform::ImageSlot& slot, Box box, const SlotScaler* scaler,
              const SlotTitles& titles, LabelLayout& label) {
    if (box.Width() <= 0 || box.Height() <= 0)
        return;
    const Box clipped = canvas.Clip(box);
    if (clipped.x0 >= clipped.x1 || clipped.y0 >= clipped.y1)
        return;
    const std::string& name = slot.Object().Name();
    // A scaler exists only if the slot had a texture when PanelBands was built, so the dereference
    // relies on the texture staying in place until drawing ends.
    if (scaler) {
        scaler->Draw(canvas, box, *slot.texture);
        const auto title = titles.find(name);
        DrawLabel(canvas, box, title == titles.end() ? std::string() : title->second, name, label);
    } else {
        DrawPlaceholder(canvas, box);
        DrawLabel(canvas, box, kPlaceholderTitle, name, label);
    }
}

// Every slot of the subtree, active or not: a preview shows the whole layout.
void CollectSlots(const platform::GameObject& object,
                  std::vector<const platform::ImageSlot*>& out) {
    // An object's own slots come before those of its children, which fixes the painting order.
    for (const auto& component : object.Components()) {
        if (auto* slot = dynamic_cast<const platform::ImageSlot*>(component.get())) {
            out.push_back(slot);
        }
    }
    for (const auto& child : object.Children())
        CollectSlots(*child, out);
}

}  // namespace

struct PanelBands::Slot {
    const platform::ImageSlot* slot = nullptr;
    Box box{};
    // Null: drawn as a placeholder when it has no texture, else not on the picture.
    std::unique_ptr<SlotScaler> scaler;
    // Laid out by the first band that meets the label (DrawLabel takes its turn for that).
    mutable LabelLayout label;
};

PanelBands::PanelBands(const platform::GameObject& panel, const Image& image) {
    std::vector<const platform::ImageSlot*> slots;
    CollectSlots(panel, slots);
    slots_.reserve(slots.size());
    for (const platform::ImageSlot* slot : slots) {
        Slot s;
        s.slot = slot;
        s.box = SlotBox(slot->Object().rect, panel.rect);
        // The result is still null for an unusable texture, an empty box or one wholly left or
        // right of the picture.
        if (slot->texture)
            s.scaler = SlotScaler::For(*slot->texture, s.box, image.width);
        slots_.push_back(std::move(s));
    }
}

// Defined here because destroying the vector needs the complete Slot type.
PanelBands::~PanelBands() = default;

Image PanelCanvas(const platform::GameObject& panel) {
    const platform::Rect& rect = panel.rect;
    const long width = Round(rect.width);
    const long height = Round(rect.height);
    // The sides are tested before the product, which could overflow a 32-bit long with sides near
    // 1e9.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels) {
        throw std::invalid_argument("RenderPanel: panel '" + panel.Path() + "' has size " +
                                    std::to_string(width) + "x" + std::to_string(height) +
                                    ", outside 1.." + std::to_string(kMaxImageSide));
    }
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.resize(static_cast<std::size_t>(width * height) * 4);
    return image;
}

void RenderPanelRows(const platform::GameObject& panel, const SlotTitles& titles, Image& image,
                     long y0, long y1, const PanelBands* bands) {
    // Callers may pass a last band that overruns: for a height of 100, rows [64, 128) become [64,
    // 100).
    y0 = std::max<long>(y0, 0);
    y1 = std::min<long>(y1, image.height);
    if (y0 >= y1)
        return;
    // One row of background, copied down the band.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const auto first = image.rgba.begin() + static_cast<std::ptrdiff_t>(y0 * rowBytes);
    for (std::size_t i = 0; i < rowBytes; i += 4)
        std::copy(kBackground.begin(), kBackground.end(), first + static_cast<std::ptrdiff_t>(i));
    for (long y = y0 + 1; y < y1; ++y)
        std::copy_n(first, rowBytes,
                    image.rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    Canvas canvas(image, y0, y1);
    // Declared outside the `if` so that the bands built for a single call outlive the loop that
    // reads them.
    std::optional<PanelBands> once;
    if (!bands)
        bands = &once.emplace(panel, image);
    // A texture whose pixel count does not match its size fails UsableTexture, so its slot is
    // drawn as a placeholder too.
    for (const PanelBands::Slot& s : bands->slots_) {
        // A slot without a scaler is a placeholder only when it has no texture.
        if (!s.scaler && UsableTexture(s.slot->texture.get()))
            continue;
        DrawSlot(canvas, *s.slot, s.box, s.scaler.get(), titles, s.label);
    }
}

Image RenderPanel(const platform::GameObject& panel, const SlotTitles& titles) {
    Image image = PanelCanvas(panel);
    RenderPanelRows(panel, titles, image, 0, image.height);
    return image;
}

}  // namespace xpromo::host
