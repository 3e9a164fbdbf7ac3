#pragma once
// The decode pool: JPEG and PNG decodes on a few worker threads, their results handed to the
// main thread when the engine loop polls it.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "xpromo/host/core/pump.h"
#include "xpromo/platform/image_decode.h"
#include "xpromo/platform/services.h"

namespace xpromo::host {

// Workers at most; each decode in flight holds one decoded image.
inline constexpr std::size_t kMaxDecodeThreads = 4;

// The loop waits on the first busy pump that can wait, so the pool goes after the HTTP client's
// pump: a result is then noticed at the latest with the next reply, and at once when no request
// is in flight.
class DecodePool final : public platform::ImageDecoder, public Pump {
public:
    // Textures come from `textures`, whose textures must decode on any thread. Workers start
    // with the first decode.
    explicit DecodePool(platform::TextureFactory& textures, std::size_t threads = 0);
    // Joins the workers; decodes still queued are dropped.
    ~DecodePool() override;
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    std::unique_ptr<platform::DecodeRequest> Decode(std::span<const std::uint8_t> bytes) override;

    // Pump
    void Poll(double now) override;
    std::optional<double> NextDue() const override { return std::nullopt; }
    bool Busy() const override;
    bool Wait(double maxSeconds) override;

private:
    struct Job;
    struct Shared;
    class Request;

    void StartWorkers();

    platform::TextureFactory& textures_;
    std::size_t threadCount_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> workers_;
};

}  // namespace xpromo::host
