// A panel's picture as PNG with its drawing and its encoding overlapped: drawing threads take
// the picture's bands in order while this thread encodes the rows already drawn.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "xpromo/host/media/panel_render.h"

namespace xpromo::host {

namespace {

// Rows a band: the encoder soon has rows to work on, and the per-band set-up (the slots' row
// weights, the label check) stays small.
constexpr long kBandRows = 64;

// Drawing threads a picture: drawing alone is quicker than the encoder, so two keep ahead of
// it with room for a busy machine; more would only crowd the other preview drawn beside it.
constexpr unsigned kMostDrawers = 2;

// The bands drawn so far, handed from the drawing threads to the encoder: bands finish out of
// order, and the encoder may read every row below the first band not yet drawn.
class DrawnBands {
public:
    explicit DrawnBands(long bands) : done_(static_cast<std::size_t>(bands), false) {}

    void Done(long band, long rows) {
        std::lock_guard lock(mutex_);
        done_[static_cast<std::size_t>(band)] = true;
        const long before = next_;
        while (next_ < static_cast<long>(done_.size()) && done_[static_cast<std::size_t>(next_)])
            ++next_;
        if (next_ == before)
            return;
        rows_ = std::min(rows, next_ * kBandRows);
        changed_.notify_all();
    }
    void Fail(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::move(error);
        }
        changed_.notify_all();
    }
    // Waits until the rows before `rows` are drawn; false when the drawing failed first.
    bool WaitFor(long rows) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return rows_ >= rows || error_; });
        return rows_ >= rows;
    }
    // The rows drawn so far, all of them from the top; none once the drawing failed.
    long Rows() {
        std::lock_guard lock(mutex_);
        return error_ ? 0 : rows_;
    }
    std::exception_ptr Error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    long next_ = 0;  // the first band not yet drawn
    long rows_ = 0;  // rows [0, rows_) are drawn
    std::exception_ptr error_;
};

unsigned Drawers(long bands) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned spare = cores > 2 ? cores - 1 : 1;  // one core for the encoder
    return static_cast<unsigned>(
        std::min<long>(bands, static_cast<long>(std::min(kMostDrawers, spare))));
}

}  // namespace

std::vector<std::uint8_t> RenderPanelPng(const platform::GameObject& panel,
                                         const SlotTitles& titles) {
    Image image = PanelCanvas(panel);
    const long height = image.height;
    const long bandCount = (height + kBandRows - 1) / kBandRows;
    const PanelBands bands(panel, image);
    DrawnBands drawn(bandCount);
    std::atomic<long> nextBand{0};
    std::atomic<bool> stop{false};
    auto draw = [&] {
        try {
            for (long band = nextBand++; band < bandCount && !stop; band = nextBand++) {
                const long y0 = band * kBandRows;
                RenderPanelRows(panel, titles, image, y0, y0 + kBandRows, &bands);
                drawn.Done(band, height);
            }
        } catch (...) {
            stop = true;
            drawn.Fail(std::current_exception());
        }
    };
    std::vector<std::thread> drawers;
    const unsigned drawerCount = Drawers(bandCount);
    try {
        for (unsigned i = 0; i < drawerCount; ++i)
            drawers.emplace_back(draw);
    } catch (const std::system_error&) {
        // No thread to spare: the drawing goes ahead of the encoding here instead.
        if (drawers.empty())
            draw();
    }
    std::optional<std::vector<std::uint8_t>> png;
    std::exception_ptr encodeError;
    try {
        const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
        long ready = 0;  // rows known to be drawn, without asking again
        png = EncodeOpaquePngRows(image.width, image.height, [&](int y) {
            if (y >= ready) {
                // The drawing's own error is the one reported, below.
                if (!drawn.WaitFor(y + 1))
                    throw std::runtime_error("the panel's drawing failed");
                ready = drawn.Rows();
            }
            return image.rgba.data() + static_cast<std::size_t>(y) * stride;
        });
    } catch (...) {
        encodeError = std::current_exception();
    }
    // The encoder stops at the first see-through pixel: the drawing goes on to the end.
    for (std::thread& t : drawers)
        t.join();
    if (auto error = drawn.Error())
        std::rethrow_exception(error);
    if (encodeError)
        std::rethrow_exception(encodeError);
    if (!png)
        return EncodePng(image, PngEncoding::Fast);
    return std::move(*png);
}

}  // namespace xpromo::host
