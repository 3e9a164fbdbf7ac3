// What a user waits for in `xpromo board`: the whole warm command with both previews beside
// `xpromo --version`, and one 1080x1920 panel drawn and written beside libspng encoding the
// same pixels with the same settings.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/command.h"
#include "xpromo/host/media/panel_render.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::bench {

namespace fs = std::filesystem;

namespace {

// Spawns the command once a repetition; the wall time is the figure.
void TimeCommand(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        auto run = RunCommand(args);
        if (!run) {
            state.SkipWithError(("'" + args.at(1) + "' did not exit 0").c_str());
            break;
        }
        state.SetIterationTime(run->seconds);
    }
}

void BoardCommand(benchmark::State& state) {
    if (CommandPath().empty()) {
        state.SkipWithError("built without the command");
        return;
    }
    WarmSelection();
    const fs::path out = Env().work / "preview-out";
    fs::create_directories(out);
    TimeCommand(state, {CommandPath(), "board", "--quiet", "--server", Env().warmServer->BaseUrl(),
                        "--data", WarmFolder().string(), "--out", out.string()});
}

void VersionCommand(benchmark::State& state) {
    if (CommandPath().empty()) {
        state.SkipWithError("built without the command");
        return;
    }
    TimeCommand(state, {CommandPath(), "--version"});
}

constexpr int kPanelWidth = 1080, kPanelHeight = 1920;

// A portrait panel of nine slots in three rows, each showing one of the warm pass's images
// with a title, so every pixel is drawn from a texture.
struct Panel {
    platform::GameObject root{"Portrait", nullptr};
    host::SlotTitles titles;
};

std::unique_ptr<Panel> NinePanel() {
    auto panel = std::make_unique<Panel>();
    panel->root.rect = {0, 0, kPanelWidth, kPanelHeight};
    const std::vector<fs::path> files = WarmImages();
    const float w = kPanelWidth / 3.0f, h = kPanelHeight / 3.0f;
    for (std::size_t i = 0; i < files.size() && i < 9; ++i) {
        const std::string name = "Button0" + std::to_string(i + 1);
        auto& object = panel->root.CreateChild(name);
        object.rect = {static_cast<float>(i % 3) * w, static_cast<float>(i / 3) * h, w, h};
        auto texture = std::make_shared<host::RgbaTexture>(1, 1);
        if (!texture->LoadImage(host::ReadFileBytes(files[i])))
            throw std::runtime_error("cannot decode " + files[i].string());
        object.AddComponent<platform::ImageSlot>().texture = std::move(texture);
        panel->titles[name] = "Sample game " + std::to_string(i + 1);
    }
    return panel;
}

// libspng alone on RGB pixels: the settings of the previews, nothing else.
std::size_t DirectEncode(const std::vector<std::uint8_t>& rgb, int width, int height) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            &spng_ctx_free);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (rc == 0)
        rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    if (rc == 0)
        rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (rc == 0)
        rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    if (rc != 0)
        throw std::runtime_error(std::string("spng: ") + spng_strerror(rc));
    std::size_t size = 0;
    int getRc = 0;
    std::unique_ptr<void, decltype(&std::free)> buffer(
        spng_get_png_buffer(ctx.get(), &size, &getRc), &std::free);
    benchmark::DoNotOptimize(buffer.get());
    return size;
}

// Draws and writes the panel as `xpromo board` does, and encodes the same pixels with libspng
// directly, alternating, so the machine's drift falls on both. (The drawing overlaps the
// encoding on a second thread, so the figure is wall time.)
void PanelWrite(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<Panel> panel;
    try {
        panel = NinePanel();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const fs::path file = Env().work / "panel.png";
    const host::Image picture = host::RenderPanel(panel->root, panel->titles);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(picture.rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
        rgb.insert(rgb.end(), picture.rgba.begin() + i, picture.rgba.begin() + i + 3);
    Clock::duration ours{}, direct{};
    std::int64_t panels = 0;
    std::size_t ourBytes = 0, directBytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::vector<std::uint8_t> png = host::RenderPanelPng(panel->root, panel->titles);
        host::WriteFileAtomic(file, png, host::Flush::None);
        const auto t1 = Clock::now();
        directBytes = DirectEncode(rgb, picture.width, picture.height);
        const auto t2 = Clock::now();
        ours += t1 - t0;
        direct += t2 - t1;
        ourBytes = png.size();
        ++panels;
    }
    const auto each = [&](Clock::duration d) {
        return std::chrono::duration<double>(d).count() / static_cast<double>(panels);
    };
    state.counters["ours_s"] = each(ours);
    state.counters["direct_s"] = each(direct);
    state.counters["ours_bytes"] = static_cast<double>(ourBytes);
    state.counters["direct_bytes"] = static_cast<double>(directBytes);
}

}  // namespace

void RegisterPreviewBenchmarks() {
    const int reps = Env().repetitions;
    benchmark::RegisterBenchmark("board_command", BoardCommand)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(reps)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("version_command", VersionCommand)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(reps)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("panel_write", PanelWrite)
        ->Iterations(3)
        ->Repetitions(reps)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace xpromo::bench
