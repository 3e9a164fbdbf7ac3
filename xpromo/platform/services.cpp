// The services' behaviour that every engine shares unless it does better.
#include "xpromo/platform/services.h"

#include <stdexcept>
#include <string>

namespace xpromo::platform {

// Validates a batch of textures and images, then decodes it one pair at a time. The check finishes
// before the first decode, so a rejected batch leaves every texture untouched. Only the first
// problem is reported: 3 textures for 2 images throws "LoadImages: 3 textures for 2 images"
// without looking for nulls.
void TextureFactory::CheckBatch(std::span<Texture* const> textures,
                                std::span<const std::span<const std::uint8_t>> images) {
    std::string problem;
    if (textures.size() != images.size()) {
        problem = std::to_string(textures.size());
        problem += " textures for ";
        problem += std::to_string(images.size());
        problem += " images";
    }
    for (std::size_t i = 0; problem.empty() && i < textures.size(); ++i) {
        if (!textures[i]) {
            problem = "texture ";
            problem += std::to_string(i);
            problem += " is null";
        }
    }
    if (!problem.empty())
        throw std::invalid_argument("LoadImages: " + problem);
}

std::vector<bool> TextureFactory::LoadImages(
    std::span<Texture* const> textures, std::span<const std::span<const std::uint8_t>> images) {
    CheckBatch(textures, images);
    std::vector<bool> loaded;
    loaded.reserve(images.size());
    // Indexing textures by the image count relies on the check above. A failed decode records
    // false and the loop goes on.
    for (std::size_t i = 0; i < images.size(); ++i)
        loaded.push_back(textures[i]->LoadImage(images[i]));
    return loaded;
}

}  // namespace xpromo::platform
