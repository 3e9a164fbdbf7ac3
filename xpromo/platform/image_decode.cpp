// Image decoding for routines: the decoder that decodes in place.
#include "xpromo/platform/image_decode.h"

#include <utility>

namespace xpromo::platform {

namespace {

class DoneRequest final : public DecodeRequest {
public:
    explicit DoneRequest(std::shared_ptr<Texture> result) : result_(std::move(result)) {}
    bool IsDone() const override { return true; }
    // Done from the start, so co_await never suspends and nothing is left to call back.
    void OnDone(std::function<void()>) override {}
    const std::shared_ptr<Texture>& Result() const override { return result_; }

private:
    std::shared_ptr<Texture> result_;
};

}  // namespace

std::unique_ptr<DecodeRequest> InPlaceDecoder::Decode(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<Texture> texture = textures_.Create(2, 2);
    if (!texture->LoadImage(bytes))
        texture.reset();
    return std::make_unique<DoneRequest>(std::move(texture));
}

}  // namespace xpromo::platform
