// A panel's picture as PNG with its drawing and its encoding overlapped: a second thread draws
// the picture in bands while this one encodes the rows already drawn.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "xpromo/host/media/panel_render.h"

namespace xpromo::host {

namespace {

// Rows a band: the encoder soon has rows to work on, and the per-band set-up (the slots' taps,
// the label check) stays small.
constexpr long kBandRows = 64;

// Rows drawn so far, handed from the drawing thread to the encoder.
class DrawnRows {
public:
    void Publish(long rows) {
        {
            std::lock_guard lock(mutex_);
            rows_ = rows;
        }
        changed_.notify_all();
    }
    void Fail(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            error_ = std::move(error);
        }
        changed_.notify_all();
    }
    // Waits until row y is drawn; false when the drawing failed first.
    bool WaitFor(long y) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return rows_ > y || error_; });
        return rows_ > y;
    }
    std::exception_ptr Error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long rows_ = 0;
    std::exception_ptr error_;
};

}  // namespace

std::vector<std::uint8_t> RenderPanelPng(const platform::GameObject& panel,
                                         const SlotTitles& titles) {
    Image image = PanelCanvas(panel);
    const long height = image.height;
    const long band = kBandRows;
    DrawnRows drawn;
    std::thread drawer([&] {
        try {
            PanelBands bands;
            for (long y = 0; y < height; y += band) {
                RenderPanelRows(panel, titles, image, y, y + band, &bands);
                drawn.Publish(std::min(height, y + band));
            }
        } catch (...) {
            drawn.Fail(std::current_exception());
        }
    });
    std::optional<std::vector<std::uint8_t>> png;
    std::exception_ptr encodeError;
    try {
        const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
        png = EncodeOpaquePngRows(image.width, image.height, [&](int y) {
            // The drawing's own error is the one reported, below.
            if (!drawn.WaitFor(y))
                throw std::runtime_error("the panel's drawing failed");
            return image.rgba.data() + static_cast<std::size_t>(y) * stride;
        });
    } catch (...) {
        encodeError = std::current_exception();
    }
    // The encoder stops at the first see-through pixel: the drawing goes on to the end.
    drawer.join();
    if (auto error = drawn.Error())
        std::rethrow_exception(error);
    if (encodeError)
        std::rethrow_exception(encodeError);
    if (!png)
        return EncodePng(image, PngEncoding::Fast);
    return std::move(*png);
}

}  // namespace xpromo::host
