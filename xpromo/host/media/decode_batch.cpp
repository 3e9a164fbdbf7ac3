// Several images decoded side by side, one thread an image up to the machine's threads.
#include "xpromo/host/media/decode_batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace xpromo::host {

namespace {

// A PNG of a given size inflates and unfilters every byte: several times a JPEG's work.
bool CostsMore(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const bool pngA = SniffImageFormat(a) == ImageFormat::Png;
    const bool pngB = SniffImageFormat(b) == ImageFormat::Png;
    if (pngA != pngB)
        return pngA;
    return a.size() > b.size();
}

}  // namespace

std::vector<std::optional<Image>> DecodeImages(
    std::span<const std::span<const std::uint8_t>> images, unsigned threads) {
    std::vector<std::optional<Image>> decoded(images.size());
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, images.size()));
    if (threads <= 1) {
        for (std::size_t i = 0; i < images.size(); ++i)
            decoded[i] = DecodeImage(images[i]);
        return decoded;
    }
    // The dearest first, so that no long decode starts last.
    std::vector<std::size_t> order(images.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return CostsMore(images[a], images[b]); });
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;  // the first decode that threw (out of memory), for the caller
    auto work = [&] {
        for (std::size_t at = next++; at < order.size(); at = next++) {
            try {
                decoded[order[at]] = DecodeImage(images[order[at]]);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // out of threads: the ones running share the rest
        }
    }
    work();
    helpers.clear();  // joins
    if (failure)
        std::rethrow_exception(failure);
    return decoded;
}

}  // namespace xpromo::host
