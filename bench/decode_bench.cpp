// The engine's JPEG and PNG decoding against the codec libraries called directly, on the sample
// images. For JPEG, what our checks and buffers cost on top of the codec's own work; for PNG,
// whose plain files (the samples are) the host decodes on its own path, that path against
// libspng, which the host keeps for every other file.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::bench {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Times two decoders on the same images held in memory, and reports seconds per image for each as
// counters. Samples loads the files of one format on first use and keeps them, so disk reads stay
// out of the timed parts. PairedDecode runs host::DecodeImage and a Direct class on every image,
// adding up each side's time separately. RegisterDecodeBenchmarks registers one such benchmark per
// format and reads the repetitions from Env, which must be filled in before.
const std::vector<Bytes>& Samples(host::ImageFormat format) {
    // Entries of a std::map stay where they are, so a reference returned for one format survives
    // the loading of another.
    static std::map<host::ImageFormat, std::vector<Bytes>> cache;
    auto it = cache.find(format);
    if (it == cache.end()) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(Env().images))
            files.push_back(entry);
        // Directory order is unspecified; sorting gives the same sequence of images in every run.
        std::sort(files.begin(), files.end());
        std::vector<Bytes> found;
        for (const fs::path& file : files) {
            Bytes bytes = host::ReadFileBytes(file);
            if (host::SniffImageFormat(bytes) == format)
                found.push_back(std::move(bytes));
        }
        // Thrown before anything is cached, so an empty set is never handed out and the division
        // by the decoded count stays valid.
        if (found.empty()) {
            throw std::runtime_error("no sample images of that format in " + Env().images.string());
        }
        it = cache.emplace(format, std::move(found)).first;
    }
    return it->second;
}

// The library's own cost: one handle, and a fresh output buffer a decode, as a texture needs.
class DirectJpeg {
public:
    DirectJpeg() : tj_(tjInitDecompress()) {}
    ~DirectJpeg() { tjDestroy(tj_); }
    // The class owns a raw handle, which a copy would destroy a second time.
    DirectJpeg(const DirectJpeg&) = delete;
    DirectJpeg& operator=(const DirectJpeg&) = delete;

    bool Decode(const Bytes& bytes) {
        auto* data = const_cast<unsigned char*>(bytes.data());
        int width = 0, height = 0, subsamp = 0, colorspace = 0;
        if (tjDecompressHeader3(tj_, data, bytes.size(), &width, &height, &subsamp, &colorspace) !=
            0)
            return false;
        // Four bytes a pixel: 640 by 480 takes 1,228,800. The cast makes the product a size_t
        // instead of an int, and the array is left uninitialised, so no time goes into clearing
        // it.
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[std::size_t(width) * height * 4]);
        // A pitch of 0 means rows packed without padding, which matches the buffer's size.
        const bool ok =
            tjDecompress2(tj_, data, bytes.size(), out.get(), width, 0, height, TJPF_RGBA, 0) == 0;
        // Keeps the compiler from treating the pixels as unused.
        benchmark::DoNotOptimize(out.get());
        return ok;
    }

private:
    tjhandle tj_;
};

// Makes a new context for each image, because an spng context decodes a single one. Each step runs
// only while rc is 0, so every path reaches the one spng_ctx_free.
class DirectPng {
public:
    bool Decode(const Bytes& bytes) {
        spng_ctx* ctx = spng_ctx_new(0);
        std::size_t size = 0;
        int rc = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
        if (rc == 0)
            rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        if (rc == 0) {
            std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size]);
            rc = spng_decode_image(ctx, out.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
            benchmark::DoNotOptimize(out.get());
        }
        spng_ctx_free(ctx);
        return rc == 0;
    }
};

// Decodes every sample with the engine and with the library in turn, timing each side, so that
// the machine's drift during the run falls on both alike.
template <class Direct>
void PairedDecode(benchmark::State& state, host::ImageFormat format) {
    using Clock = std::chrono::steady_clock;
    const std::vector<Bytes>* found = nullptr;
    try {
        // A missing sample set becomes an error of this benchmark alone; the others still run.
        found = &Samples(format);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::vector<Bytes>& images = *found;
    // Created outside the loop, so setting up the library handle is not part of the measured time.
    Direct direct;
    Clock::duration ours{}, theirs{};
    std::int64_t decoded = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (const Bytes& bytes : images) {
            // Which side goes first alternates too, so neither always finds the other's cache.
            bool ok = true;
            const auto runOurs = [&] {
                const auto t0 = Clock::now();
                auto image = host::DecodeImage(bytes);
                ours += Clock::now() - t0;
                ok = ok && image.has_value();
            };
            const auto runTheirs = [&] {
                const auto t0 = Clock::now();
                // The decode stands before ok, since the other way round a failure on our side
                // would skip it.
                ok = direct.Decode(bytes) && ok;
                theirs += Clock::now() - t0;
            };
            if (oursFirst) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            oursFirst = !oursFirst;
            if (!ok) {
                // Returning here leaves the counters unset, so no average is given for a partly
                // decoded set.
                state.SkipWithError("a sample image did not decode");
                return;
            }
            ++decoded;
        }
    }
    // The total over all iterations divided by the images decoded: 2 s for 1000 decodes gives
    // 0.002 s.
    const auto perImage = [&](Clock::duration d) {
        return std::chrono::duration<double>(d).count() / static_cast<double>(decoded);
    };
    state.counters["host_s"] = perImage(ours);
    state.counters["direct_s"] = perImage(theirs);
}

}  // namespace

void RegisterDecodeBenchmarks() {
    const int reps = Env().repetitions;
    // MedianCollector files figures under this name, so a lookup has to use the same one. The unit
    // only changes the console output, as the collector converts times back to seconds.
    benchmark::RegisterBenchmark("decode_jpeg", PairedDecode<DirectJpeg>, host::ImageFormat::Jpeg)
        ->MinTime(0.5)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("decode_png", PairedDecode<DirectPng>, host::ImageFormat::Png)
        ->MinTime(0.5)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace xpromo::bench
