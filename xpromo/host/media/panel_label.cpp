// The label at the bottom of a slot on a panel's picture: the game's title and the slot's name.
#include "xpromo/host/media/panel_label.h"

#include <algorithm>
#include <mutex>

#include "xpromo/host/media/text_render.h"

namespace xpromo::host::panel {
namespace {

constexpr Rgba kLabelBand = {0x00, 0x00, 0x00, 0xc8};  // dark enough over white art
constexpr Rgba kLabelText = {0xff, 0xff, 0xff, 0xff};
constexpr Rgba kLabelNote = {0xb4, 0xb4, 0xb4, 0xff};  // the slot's name beside the title
constexpr int kMinTextPixels = 12;                     // the smallest size a label stays legible at
constexpr int kMaxTitlePixels = 44;
constexpr double kMostShrink = 0.75;  // a label shrinks to fit by at most this much
constexpr double kNoteScale = 0.7;    // slot name size against the title's

// The labels' font is one for the process and its size is set for each call.
std::mutex labelMutex;

void LayOutLabel(Font& font, Box box, const std::string& title, const std::string& note,
                 LabelLayout& out) {
    const int nominal =
        static_cast<int>(std::clamp<long>(box.Height() / 9, kMinTextPixels, kMaxTitlePixels));
    const int smallest = std::max(kMinTextPixels, static_cast<int>(nominal * kMostShrink));
    int titlePx = nominal;
    auto notePx = [&] { return std::max(kMinTextPixels, static_cast<int>(titlePx * kNoteScale)); };
    auto gap = [&] { return title.empty() || note.empty() ? 0L : static_cast<long>(titlePx / 2); };
    auto width = [&] {
        return font.TextWidth(title, titlePx) + gap() + font.TextWidth(note, notePx());
    };
    const long room = std::max<long>(box.Width() - 8, 1);
    for (int attempt = 0; attempt < 3 && width() > room && titlePx > smallest; ++attempt) {
        titlePx =
            std::max(smallest, static_cast<int>(titlePx * static_cast<double>(room) / width()));
    }
    std::string shownTitle = font.Fit(title, titlePx, room);
    const long titleWidth = font.TextWidth(shownTitle, titlePx);
    std::string shownNote;
    if (shownTitle == title && !note.empty()) {
        const long left = title.empty() ? room : room - titleWidth - gap();
        // A note cut to a letter or two says nothing; it is left out instead.
        if (left >= 4L * notePx())
            shownNote = font.Fit(note, notePx(), left);
    }
    const long noteGap = shownTitle.empty() || shownNote.empty() ? 0 : gap();
    const long total = titleWidth + noteGap + font.TextWidth(shownNote, notePx());

    const long pad = std::max(2, titlePx / 4);
    const long band = font.LineHeight(titlePx) + pad;
    out.strip = {box.x0, std::max(box.y0, box.y1 - band), box.x1, box.y1};
    out.x = box.x0 + std::max<long>((box.Width() - total) / 2, 4);
    out.noteX = out.x + titleWidth + noteGap;
    out.baseline = out.strip.y0 + pad / 2 + font.Ascent(titlePx);
    out.titlePx = titlePx;
    out.notePx = notePx();
    out.title = std::move(shownTitle);
    out.note = std::move(shownNote);
    out.laidOut = true;
}

}  // namespace

void DrawLabel(Canvas& canvas, Box box, const std::string& title, const std::string& note,
               LabelLayout& layout) {
    Font* font = Font::Preview();
    if (!font || (title.empty() && note.empty()))
        return;
    std::lock_guard lock(labelMutex);
    // The band is never taller than at the largest size: skip the layout when the rows being
    // drawn cannot meet it.
    if (layout.tallest < 0)
        layout.tallest = font->LineHeight(kMaxTitlePixels) + std::max(2, kMaxTitlePixels / 4);
    const Box reach = canvas.Clip({box.x0, box.y1 - layout.tallest, box.x1, box.y1});
    if (reach.y0 >= reach.y1 || reach.x0 >= reach.x1)
        return;
    if (!layout.laidOut)
        LayOutLabel(*font, box, title, note, layout);
    canvas.Fill(layout.strip, kLabelBand);
    const Box c = canvas.Clip(box);
    const Font::Clip clip{c.x0, c.y0, c.x1, c.y1};
    Image& image = canvas.Target();
    font->Draw(image, layout.x, layout.baseline, layout.title, layout.titlePx, kLabelText, clip);
    font->Draw(image, layout.noteX, layout.baseline, layout.note, layout.notePx,
               layout.title.empty() ? kLabelText : kLabelNote, clip);
}

}  // namespace xpromo::host::panel
