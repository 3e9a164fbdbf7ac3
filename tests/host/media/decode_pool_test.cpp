// The decode pool: JPEG and PNG decodes on a few worker threads, their results handed to the
// main thread when the engine loop polls it.
#include "xpromo/host/media/decode_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sample(const std::string& relative) {
    return host::ReadFileBytes(std::filesystem::path(XPROMO_SOURCE_DIR) /
                               "samples/content/moregames/images" / relative);
}

// Polls as the engine loop does until nothing is in flight.
void RunUntilIdle(host::DecodePool& pool) {
    while (pool.Busy()) {
        pool.Wait(1.0);
        pool.Poll(0);
    }
}

TEST(DecodePool, ResultsReachTheMainThreadOnlyThroughPoll) {
    host::RgbaTextureFactory textures;
    host::DecodePool pool(textures, 2);
    const Bytes png = Sample("1.png");
    const Bytes jpeg = Sample("0.jpg");
    const Bytes broken(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));

    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> called;
    auto note = [&](std::string name) {
        return [&called, &main, name] {
            EXPECT_EQ(std::this_thread::get_id(), main);
            called.push_back(name);
        };
    };
    auto pngDecode = pool.Decode(png);
    auto jpegDecode = pool.Decode(jpeg);
    auto brokenDecode = pool.Decode(broken);
    pngDecode->OnDone(note("png"));
    brokenDecode->OnDone(note("broken"));
    EXPECT_FALSE(pngDecode->IsDone());  // whatever the workers did meanwhile
    EXPECT_TRUE(pool.Busy());
    RunUntilIdle(pool);

    EXPECT_EQ(called.size(), 2u);
    ASSERT_TRUE(pngDecode->IsDone() && jpegDecode->IsDone() && brokenDecode->IsDone());
    const auto expected = host::DecodeImage(png);
    ASSERT_TRUE(expected);
    ASSERT_TRUE(pngDecode->Result());
    EXPECT_EQ(pngDecode->Result()->Width(), expected->width);
    EXPECT_EQ(pngDecode->Result()->Height(), expected->height);
    EXPECT_TRUE(std::equal(pngDecode->Result()->Pixels().begin(),
                           pngDecode->Result()->Pixels().end(), expected->rgba.begin(),
                           expected->rgba.end()));
    ASSERT_TRUE(jpegDecode->Result());
    EXPECT_GT(jpegDecode->Result()->Width(), 2);
    EXPECT_EQ(brokenDecode->Result(), nullptr);

    // Asked for after delivery, the callback still comes from the next poll, not from OnDone.
    jpegDecode->OnDone(note("jpeg"));
    EXPECT_EQ(called.size(), 2u);
    EXPECT_TRUE(pool.Busy());
    pool.Poll(0);
    ASSERT_EQ(called.size(), 3u);
    EXPECT_EQ(called.back(), "jpeg");
    EXPECT_FALSE(pool.Busy());
}

TEST(DecodePool, DroppedDecodeNeverCallsBackAndQueuedWorkDoesNotHoldUpTheEnd) {
    host::RgbaTextureFactory textures;
    bool called = false;
    {
        host::DecodePool pool(textures, 1);
        const Bytes png = Sample("3.png");
        pool.Decode(png)->OnDone([&] { called = true; });  // dropped at once
        RunUntilIdle(pool);
        std::vector<std::unique_ptr<platform::DecodeRequest>> queued;
        for (int i = 0; i < 50; ++i)
            queued.push_back(pool.Decode(png));
        queued.front()->OnDone([&] { called = true; });
    }  // the pool goes with most decodes still queued
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace xpromo
