// The engine's JPEG and PNG decoding against the codec libraries called directly, on the sample
// images: what our checks and buffers cost on top of the codec's own work.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "host/files.h"
#include "host/texture.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<Bytes>& Samples(host::ImageFormat format) {
    static std::map<host::ImageFormat, std::vector<Bytes>> cache;
    auto it = cache.find(format);
    if (it == cache.end()) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(Env().images))
            files.push_back(entry);
        std::sort(files.begin(), files.end());
        std::vector<Bytes> found;
        for (const fs::path& file : files) {
            Bytes bytes = host::ReadFileBytes(file);
            if (host::SniffImageFormat(bytes) == format)
                found.push_back(std::move(bytes));
        }
        if (found.empty()) {
            throw std::runtime_error("no sample images of that format in " + Env().images.string());
        }
        it = cache.emplace(format, std::move(found)).first;
    }
    return it->second;
}

void HostDecode(benchmark::State& state, host::ImageFormat format) {
    const std::vector<Bytes>& images = Samples(format);
    for (auto _ : state) {
        for (const Bytes& bytes : images) {
            auto image = host::DecodeImage(bytes);
            if (!image) {
                state.SkipWithError("a sample image did not decode");
                return;
            }
            benchmark::DoNotOptimize(image->rgba.data());
        }
    }
    state.counters["images"] = static_cast<double>(images.size());
}

// The library's own cost: one handle, and one output buffer reused (a fresh buffer that is not
// zeroed costs the same).
void DirectJpeg(benchmark::State& state) {
    const std::vector<Bytes>& images = Samples(host::ImageFormat::Jpeg);
    tjhandle tj = tjInitDecompress();
    Bytes out;
    for (auto _ : state) {
        for (const Bytes& bytes : images) {
            auto* data = const_cast<unsigned char*>(bytes.data());
            int width = 0, height = 0, subsamp = 0, colorspace = 0;
            if (tjDecompressHeader3(tj, data, bytes.size(), &width, &height, &subsamp,
                                    &colorspace) != 0) {
                state.SkipWithError(tjGetErrorStr2(tj));
                break;
            }
            out.resize(static_cast<std::size_t>(width) * height * 4);
            if (tjDecompress2(tj, data, bytes.size(), out.data(), width, 0, height, TJPF_RGBA, 0) !=
                0) {
                state.SkipWithError(tjGetErrorStr2(tj));
                break;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    tjDestroy(tj);
    state.counters["images"] = static_cast<double>(images.size());
}

void DirectPng(benchmark::State& state) {
    const std::vector<Bytes>& images = Samples(host::ImageFormat::Png);
    Bytes out;
    for (auto _ : state) {
        for (const Bytes& bytes : images) {
            spng_ctx* ctx = spng_ctx_new(0);
            std::size_t size = 0;
            int rc = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
            if (rc == 0)
                rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
            if (rc == 0) {
                out.resize(size);
                rc = spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
            }
            spng_ctx_free(ctx);
            if (rc != 0) {
                state.SkipWithError(spng_strerror(rc));
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["images"] = static_cast<double>(images.size());
}

}  // namespace

void RegisterDecodeBenchmarks() {
    const int reps = Env().repetitions;
    benchmark::RegisterBenchmark("decode_jpeg/host", HostDecode, host::ImageFormat::Jpeg)
        ->MinTime(0.5)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("decode_jpeg/direct", DirectJpeg)
        ->MinTime(0.5)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("decode_png/host", HostDecode, host::ImageFormat::Png)
        ->MinTime(0.5)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("decode_png/direct", DirectPng)
        ->MinTime(0.5)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
