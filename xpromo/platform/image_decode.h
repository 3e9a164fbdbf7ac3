#pragma once
// Image decoding for routines: a decode that may run away from the main thread, awaited like an
// HTTP request. Destroying a decode drops its result; it never waits for the decoder.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "xpromo/platform/routine.h"
#include "xpromo/platform/services.h"

namespace xpromo::platform {

class DecodeRequest {
public:
    virtual ~DecodeRequest() = default;
    // True once the result may be read. Changes only on the main thread, from the engine's loop
    // (or at once for a decoder that decodes in place).
    virtual bool IsDone() const = 0;
    // onDone runs once, on the main thread, from the engine's loop, when the decode is done; it
    // never runs after the request has been destroyed.
    virtual void OnDone(std::function<void()> onDone) = 0;
    // Valid once IsDone(): the decoded image, or nullptr when the bytes do not decode as JPEG
    // or PNG (exactly when Texture::LoadImage would have returned false).
    virtual const std::shared_ptr<Texture>& Result() const = 0;

    // co_await *decode inside a Routine: resumes when the decode is done.
    auto operator co_await() {
        struct Awaiter {
            DecodeRequest& request;
            bool await_ready() const { return request.IsDone(); }
            void await_suspend(Routine::Handle h) {
                RoutineHost* host = h.promise().host;
                RoutineId id = h.promise().id;
                request.OnDone([host, id] { host->ResumeSoon(id); });
            }
            const std::shared_ptr<Texture>& await_resume() const { return request.Result(); }
        };
        return Awaiter{*this};
    }
};

class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    // Starts decoding a copy of `bytes` at once.
    virtual std::unique_ptr<DecodeRequest> Decode(std::span<const std::uint8_t> bytes) = 0;
};

// Decodes on the calling thread, through a texture factory: every request is done when Decode
// returns. The engine's default for engines without a decoder of their own.
class InPlaceDecoder final : public ImageDecoder {
public:
    explicit InPlaceDecoder(TextureFactory& textures) : textures_(textures) {}
    std::unique_ptr<DecodeRequest> Decode(std::span<const std::uint8_t> bytes) override;

private:
    TextureFactory& textures_;
};

}  // namespace xpromo::platform
