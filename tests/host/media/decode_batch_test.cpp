// Several images decoded side by side: the same answers, pixels and order as decoding them one
// by one, whatever the threads, and the textures' batch load on top of it.
#include "xpromo/host/media/decode_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/media/sample_bytes.h"
#include "xpromo/host/media/texture.h"

namespace xpromo {
namespace {

using mediatest::Bytes;
using mediatest::ReadSample;

// Works on a copy, so the whole image stays in the caller's list. No test assumes what a half
// image gives; the batch only has to answer as a single decode does.
Bytes Half(Bytes bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// Good and broken images of both kinds, PNGs (decoded first) among JPEGs, so that a result
// handed to the wrong entry shows.
std::vector<Bytes> MixedImages() {
    std::vector<Bytes> images;
    for (const char* name : {"0.jpg", "1.png", "2.jpg", "3.png", "4.jpg", "5.png"})
        images.push_back(ReadSample(std::string("moregames/images/") + name));
    // The inserts land behind indexes 0 and 1, so images[1] on the next line is still 1.png. The
    // final order of the 11 entries is 0.jpg, 1.png, half of 0.jpg, 2.jpg, half of 1.png, an empty
    // one, 3.png, 4.jpg, 5.png, plain text and 6.jpg.
    images.insert(images.begin() + 2, Half(images[0]));
    images.insert(images.begin() + 4, Half(images[1]));
    images.insert(images.begin() + 5, Bytes{});
    images.push_back(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    // A good image after the broken ones shows that a failure does not end the batch early.
    images.push_back(ReadSample("moregames/images/6.jpg"));
    return images;
}

// The spans only point into the images, so the vector must outlive them and must not change while
// they are in use.
std::vector<std::span<const std::uint8_t>> Spans(const std::vector<Bytes>& images) {
    return {images.begin(), images.end()};
}

// Copies the pixels because std::span has no equality operator, while two Bytes can be compared
// directly.
Bytes PixelsOf(const platform::Texture& texture) {
    return {texture.Pixels().begin(), texture.Pixels().end()};
}

TEST(DecodeImages, AnswersAsDecodingOneByOneWhateverTheThreads) {
    const std::vector<Bytes> images = MixedImages();
    // The reference answers: an entry stays empty where the image does not decode, and each batch
    // below is held against this one list.
    std::vector<std::optional<host::Image>> alone;
    for (const Bytes& image : images)
        alone.push_back(host::DecodeImage(image));
    // One thread is the plain case; two and three do not divide 11 images evenly, so the shares
    // differ in size.
    for (unsigned threads : {1u, 2u, 3u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const auto together = host::DecodeImages(Spans(images), threads);
        // A fatal check, because the loop indexes both lists by the same i.
        ASSERT_EQ(together.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            // Fatal as well: once both sides agree, an empty entry can be skipped and a full one
            // dereferenced on both.
            ASSERT_EQ(together[i].has_value(), alone[i].has_value());
            if (!alone[i])
                continue;
            EXPECT_EQ(together[i]->width, alone[i]->width);
            EXPECT_EQ(together[i]->height, alone[i]->height);
            EXPECT_TRUE(together[i]->rgba == alone[i]->rgba);
        }
    }
    EXPECT_TRUE(host::DecodeImages({}).empty());
}

// A texture of another engine's making, which only its own LoadImage can fill.
class CountingTexture final : public platform::Texture {
public:
    int Width() const override { return width_; }
    int Height() const override { return 1; }
    std::span<const std::uint8_t> Pixels() const override { return {}; }
    // Counts the call before decoding, so failed loads count too, and keeps the old width when the
    // decode fails.
    bool LoadImage(std::span<const std::uint8_t> bytes) override {
        ++loads;
        auto image = host::DecodeImage(bytes);
        if (image)
            width_ = image->width;
        return image.has_value();
    }
    // Lets the test tell a single decode from a repeated one.
    int loads = 0;

private:
    int width_ = 1;
};

// The platform's own batch load, which decodes in turn.
class InTurnFactory final : public platform::TextureFactory {
public:
    // Only Create is overridden, so LoadImages is the one inherited from the platform interface.
    // The texture is held by a shared_ptr and outlives the temporary factory that made it.
    std::shared_ptr<platform::Texture> Create(int width, int height) override {
        return host::RgbaTextureFactory().Create(width, height);
    }
};

TEST(TextureBatch, LoadsEachTextureAsItsOwnLoadImageWouldAndLeavesFailuresAsTheyWere) {
    const std::vector<Bytes> images = MixedImages();
    host::RgbaTextureFactory ours;
    InTurnFactory inTurn;
    // Both factories go through the same checks, so the inherited batch load and the host's own
    // one are held to one behaviour.
    for (platform::TextureFactory* factory :
         std::vector<platform::TextureFactory*>{&ours, &inTurn}) {
        SCOPED_TRACE(factory == &ours ? "side by side" : "in turn");
        std::vector<std::shared_ptr<platform::Texture>> expected, batch;
        std::vector<platform::Texture*> textures;
        std::vector<bool> answers;
        for (const Bytes& image : images) {
            // Each image gets two textures of 2 by 2: one loaded alone as the reference and one
            // for the batch. A load that fails must leave both at the same size and pixels.
            expected.push_back(factory->Create(2, 2));
            answers.push_back(expected.back()->LoadImage(image));
            batch.push_back(factory->Create(2, 2));
            // These raw pointers are borrowed; the shared_ptrs in batch keep the textures alive
            // during the load.
            textures.push_back(batch.back().get());
        }
        // A texture the factory did not make, in the middle, decodes itself in its turn.
        CountingTexture foreign;
        const std::size_t foreignAt = 3;
        textures.insert(textures.begin() + foreignAt, &foreign);
        std::vector<Bytes> withForeign = images;
        // The image goes in at the same index as the foreign texture, so the pairs stay aligned:
        // 2.jpg, at index 3 before, moves to 4 in both lists.
        withForeign.insert(withForeign.begin() + foreignAt, ReadSample("moregames/images/7.png"));

        std::vector<bool> loaded = factory->LoadImages(textures, Spans(withForeign));
        ASSERT_EQ(loaded.size(), textures.size());
        EXPECT_TRUE(loaded[foreignAt]);
        EXPECT_EQ(foreign.loads, 1);
        EXPECT_EQ(foreign.Width(), 1024);
        // Taking out the foreign answer brings the list back to the 11 entries of answers, so the
        // two can be compared whole.
        loaded.erase(loaded.begin() + foreignAt);
        EXPECT_EQ(loaded, answers);
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            EXPECT_EQ(batch[i]->Width(), expected[i]->Width());
            EXPECT_EQ(batch[i]->Height(), expected[i]->Height());
            EXPECT_EQ(PixelsOf(*batch[i]), PixelsOf(*expected[i]));
        }
    }
}

TEST(TextureBatch, RefusesCountsThatDifferAndNullTextures) {
    const Bytes jpeg = ReadSample("moregames/images/0.jpg");
    // Two views of the same bytes: the length of the list matters here, not its content.
    const std::vector<std::span<const std::uint8_t>> two = {jpeg, jpeg};
    host::RgbaTextureFactory ours;
    InTurnFactory inTurn;
    for (platform::TextureFactory* factory :
         std::vector<platform::TextureFactory*>{&ours, &inTurn}) {
        auto texture = factory->Create(2, 2);
        const std::vector<platform::Texture*> one = {texture.get()};
        EXPECT_THROW(factory->LoadImages(one, two), std::invalid_argument);
        // The counts now match and the first texture is valid, so only the null in second place
        // can cause the refusal. It has to be found before the first image is loaded.
        const std::vector<platform::Texture*> withNull = {texture.get(), nullptr};
        EXPECT_THROW(factory->LoadImages(withNull, two), std::invalid_argument);
        EXPECT_EQ(texture->Width(), 2);  // refused before anything is decoded
    }
}

}  // namespace
}  // namespace xpromo
