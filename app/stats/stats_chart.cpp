// `xpromo stats --png FILE`: a bar chart of the tap rate of each game.
#include "app/stats/stats_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/stats/stats_output.h"
#include "xpromo/host/media/text_render.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace {

// Draws a horizontal bar chart into an in-memory RGBA image and writes it out as a PNG. The fixed
// pixel sizes split the width into a label column, a bar area and the room behind it for the
// figures, while the height follows the number of rows. WriteTapRateChart first finds the highest
// rate among the rows it will draw, then lays out each row with its bar scaled to that rate.
// Rectangles go through Fill, which clips them to the image, and text goes through the preview
// font with a clip rectangle.
constexpr int kWidth = 1200;
constexpr int kTitleHeight = 80;
constexpr int kRowHeight = 40;
constexpr int kFootHeight = 50;
constexpr int kLabelRight = 440;  // labels end here, bars start after a gap
constexpr int kBarLeft = 460;
constexpr int kBarMaxWidth = 500;
constexpr int kTextPx = 20;
constexpr int kTitlePx = 28;
constexpr std::array<std::uint8_t, 4> kText{0x20, 0x20, 0x20, 0xff};
constexpr std::array<std::uint8_t, 4> kNote{0x70, 0x70, 0x70, 0xff};
constexpr std::array<std::uint8_t, 4> kBar{0x2f, 0x6f, 0xc0, 0xff};

// Paints the half-open rectangle from (x0, y0) up to, but not including, (x1, y1). The corners are
// clamped first because the row pointer is unchecked; `rgba` must already hold width * height * 4
// bytes. An empty rectangle, such as a bar of width 0, paints nothing.
void Fill(host::Image& image, int x0, int y0, int x1, int y1,
          const std::array<std::uint8_t, 4>& colour) {
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, 0, image.width);
    y0 = std::clamp(y0, 0, image.height);
    y1 = std::clamp(y1, 0, image.height);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = image.rgba.data() + (static_cast<std::size_t>(y) * image.width) * 4;
        for (int x = x0; x < x1; ++x)
            std::copy(colour.begin(), colour.end(), row + static_cast<std::size_t>(x) * 4);
    }
}

}  // namespace

void WriteTapRateChart(const std::vector<TableRow>& games, const GameNames& names,
                       const std::filesystem::path& file) {
    host::Font* font = host::Font::Preview();
    if (!font) {
        throw std::runtime_error(
            "--png: no font found for the chart's labels (scripts/install-deps installs "
            "fonts-dejavu-core, and fonts-wqy-microhei for Korean, Japanese and Chinese)");
    }
    const std::size_t bars = std::min(games.size(), kMaxChartBars);
    host::Image image;
    image.width = kWidth;
    // One row is reserved even without games, so the smallest chart is 80 + 40 + 50 = 170 pixels
    // high; with the cap of 100 bars the tallest is 80 + 4000 + 50 = 4130.
    image.height =
        kTitleHeight + static_cast<int>(std::max<std::size_t>(bars, 1)) * kRowHeight + kFootHeight;
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    Fill(image, 0, 0, image.width, image.height, {0xff, 0xff, 0xff, 0xff});
    const host::Font::Clip all{0, 0, image.width, image.height};
    font->Draw(image, 20, 20 + font->Ascent(kTitlePx), "Tap rate by game", kTitlePx, kText, all);

    double maxRate = 0;
    // Only rows that get a bar set the scale; a game left out below cannot shorten the others.
    // Rows without impressions are passed over to avoid dividing by zero.
    for (std::size_t i = 0; i < bars; ++i) {
        const Counts& c = games[i].counts;
        if (c.impressions > 0)
            maxRate = std::max(maxRate, static_cast<double>(c.taps) / c.impressions);
    }
    for (std::size_t i = 0; i < bars; ++i) {
        const TableRow& r = games[i];
        const int top = kTitleHeight + static_cast<int>(i) * kRowHeight;
        const int baseline =
            top + (kRowHeight - font->LineHeight(kTextPx)) / 2 + font->Ascent(kTextPx);
        // A long name is cut with an ellipsis rather than clipped mid-letter; right-to-left
        // names come out shaped in their own direction.
        const std::string label = font->Fit(
            fmt::format("v{} {}", r.version,
                        names.Name(r.version, r.key).value_or("key " + std::to_string(r.key))),
            kTextPx, kLabelRight - 20);
        const long width = font->TextWidth(label, kTextPx);
        // Right-aligned against the bars: a label 300 pixels wide starts at 440 - 300 = 140.
        font->Draw(image, std::max<long>(20, kLabelRight - width), baseline, label, kTextPx, kText,
                   host::Font::Clip{20, top, kLabelRight, top + kRowHeight});
        const double rate = r.counts.impressions == 0
                                ? 0
                                : static_cast<double>(r.counts.taps) / r.counts.impressions;
        // Relative to the highest drawn rate, not to 100%: if that is 50%, a game at 25% gets 500
        // * 0.25 / 0.5 = 125 pixels. Without any taps maxRate is 0 and the bars are empty.
        const int barWidth = maxRate > 0 ? static_cast<int>(kBarMaxWidth * rate / maxRate) : 0;
        Fill(image, kBarLeft, top + 8, kBarLeft + barWidth, top + kRowHeight - 8, kBar);
        const std::string value = fmt::format("{}  ({} of {})", TapRateText(r.counts),
                                              r.counts.taps, r.counts.impressions);
        font->Draw(image, kBarLeft + barWidth + 10, baseline, value, kTextPx, kNote, all);
    }
    std::string foot = games.empty() ? "no reports in the logs" : "";
    // The bars are the first entries in the order given, not the highest rates. With 130 games the
    // note counts 30 more.
    if (games.size() > bars)
        foot = fmt::format("and {} more games (xpromo stats prints them all)", games.size() - bars);
    if (!foot.empty()) {
        font->Draw(image, 20, image.height - kFootHeight / 2, foot, kTextPx, kNote, all);
    }
    host::WriteFileAtomic(file, host::EncodePng(image));
}

}  // namespace xpromo::app
