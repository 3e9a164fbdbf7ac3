#pragma once
// The services an engine owns: its log and sinks, data folder, settings, files, network,
// screen, random source, URL opener, textures, GUI backend, HTTP client, wall clock, SDK
// journal and SDK set.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "xpromo/host/core/journal.h"
#include "xpromo/host/core/log.h"
#include "xpromo/host/core/pump.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/engine/engine_clock.h"
#include "xpromo/host/media/decode_pool.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/services/services.h"
#include "xpromo/host/services/wall_clock.h"
#include "xpromo/host/storage/files.h"
#include "xpromo/platform/sdk/sdk.h"

namespace xpromo::host {

// The engine's log: every record is captured, then passed to the sinks, stamped with the
// engine's time and the writing thread. Callable from any thread.
class EngineLog final : public platform::Logger {
public:
    explicit EngineLog(const EngineClock& clock) : clock_(clock) {}
    void Write(platform::LogLevel level, std::string_view text) override;
    void AddSink(LogSink& sink);
    void RemoveSink(LogSink& sink);
    const CaptureLog& Captured() const { return capture_; }
    void LimitCapture(std::size_t records) { capture_.SetLimit(records); }

private:
    const EngineClock& clock_;
    CaptureLog capture_;
    std::mutex sinkMutex_;  // guards sinks_: SDK handlers log from their own threads
    std::vector<LogSink*> sinks_;
};

// A data folder the engine made for itself and removes with it.
class TempFolder;

// Members go in the reverse of their order here: the temporary data folder last, after
// everything that may hold files in it.
struct EngineServices {
    EngineServices(const EngineOptions& options, EngineClock& clock);
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    // Replaces the HTTP client (nullptr: one that fails every request) and returns the pump
    // the loop should poll for it. The old client is kept alive: requests may still hold it.
    Pump* ReplaceHttp(std::unique_ptr<platform::HttpClient> client, Pump* pump);
    platform::UrlOpener& Urls() { return urls ? *urls : defaultUrls; }
    const std::vector<std::string>& OpenedUrls() const;

    std::unique_ptr<TempFolder> temp;
    std::filesystem::path dataFolder;
    EngineLog log;
    host::Journal journal;
    HostWallClock wall;
    platform::SdkSet sdks;
    std::unique_ptr<platform::SettingsStore> settings;
    std::unique_ptr<DiskFiles> files;
    HostNetwork network;
    HostScreen screen;
    std::unique_ptr<platform::RandomSource> random;
    RecordingUrlOpener defaultUrls;
    std::unique_ptr<platform::UrlOpener> urls;  // SetUrlOpener's; defaultUrls when empty
    RgbaTextureFactory textures;
    // Decodes for routines: on the real clock in the decode pool (a pump of the loop, kept after
    // the HTTP client's); on virtual time in place, so that tests see every result at once.
    std::unique_ptr<DecodePool> decodePool;
    platform::InPlaceDecoder inPlaceDecoder{textures};
    platform::ImageDecoder& Decoder() {
        return decodePool ? static_cast<platform::ImageDecoder&>(*decodePool) : inPlaceDecoder;
    }
    std::unique_ptr<GuiBackend> gui;
    std::vector<std::unique_ptr<platform::HttpClient>> retiredHttp;
    std::unique_ptr<platform::HttpClient> http;
    // The pump that came with `http`: set by ReplaceHttp, cleared when the engine's
    // RemovePump removes it, so a later ReplaceHttp does not remove it again.
    Pump* httpPump = nullptr;
};

}  // namespace xpromo::host
