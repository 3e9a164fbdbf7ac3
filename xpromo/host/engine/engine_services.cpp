// The services an engine owns: its log and sinks, data folder, settings, files, network,
// screen, random source, URL opener, textures, GUI backend, HTTP client, wall clock, SDK
// journal and SDK set.
#include "xpromo/host/engine/engine_services.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "xpromo/host/core/threads.h"
#include "xpromo/host/storage/settings.h"
#include "xpromo/host/storage/temp_folder.h"

namespace xpromo::host {

// Builds the long-lived objects behind one engine and carries log records to their readers. The
// constructor ties log, journal and wall clock to the same EngineClock by reference, so that clock
// must outlive them, and settles the data folder before making the file store and settings placed
// in it. A log record goes to the capture first, then to the sinks in the order they were added.
// The sinks run with sinkMutex_ held, so a sink's Record must not call back into the same log.
void EngineLog::Write(platform::LogLevel level, std::string_view text) {
    LogRecord record{clock_.Stamp(), level, std::string(text), CurrentThreadName()};
    capture_.Record(record);
    std::lock_guard lock(sinkMutex_);
    for (LogSink* sink : sinks_)
        sink->Record(record);
}

void EngineLog::AddSink(LogSink& sink) {
    std::lock_guard lock(sinkMutex_);
    // A sink added twice is kept once, so it gets one copy of each record.
    if (std::find(sinks_.begin(), sinks_.end(), &sink) == sinks_.end())
        sinks_.push_back(&sink);
}

void EngineLog::RemoveSink(LogSink& sink) {
    // Waits out a Write that is calling the sinks, so the removed sink gets no further record
    // after the return.
    std::lock_guard lock(sinkMutex_);
    std::erase(sinks_, &sink);
}

EngineServices::EngineServices(const EngineOptions& options, EngineClock& clock)
    : log(clock),
      journal([&clock] { return clock.Stamp(); }),
      wall(clock.IsReal() ? HostWallClock::Kind::Real : HostWallClock::Kind::Virtual,
           [&clock] { return clock.Now(); }),
      screen(options.screenWidth, options.screenHeight) {
    log.LimitCapture(options.keptRecords);
    journal.SetLimit(options.keptRecords);
    if (options.dataFolder.empty()) {
        temp = std::make_unique<TempFolder>();
        dataFolder = temp->Path();
    } else {
        dataFolder = options.dataFolder;
        std::error_code ec;
        std::filesystem::create_directories(dataFolder, ec);
        // A folder that already exists is not an error here.
        if (ec) {
            throw std::runtime_error("Could not create the data folder '" + dataFolder.string() +
                                     "': " + ec.message());
        }
    }
    files = std::make_unique<DiskFiles>(dataFolder);
    if (options.persistentSettings) {
        settings = std::make_unique<SqliteSettings>(dataFolder / kSettingsFileName);
    } else {
        settings = std::make_unique<MemorySettings>();
    }
    random = std::make_unique<SeededRandom>(options.seed);
    gui = std::make_unique<HeadlessGui>();
    if (clock.IsReal())
        decodePool = std::make_unique<DecodePool>(textures);
}

// Defined where TempFolder is complete; the header has just its declaration, which unique_ptr
// cannot delete through.
EngineServices::~EngineServices() = default;

Pump* EngineServices::ReplaceHttp(std::unique_ptr<platform::HttpClient> client, Pump* pump) {
    if (http)
        retiredHttp.push_back(std::move(http));
    if (!client) {
        auto fallback = std::make_unique<NullHttpClient>();
        pump = fallback.get();
        client = std::move(fallback);
    }
    http = std::move(client);
    // Overwrites the old pump, so a caller that must take that one out of the loop reads httpPump
    // before calling.
    httpPump = pump;
    return pump;
}

const std::vector<std::string>& EngineServices::OpenedUrls() const {
    // The cast also gives null when `urls` is empty. With an opener of another type, the list is
    // what defaultUrls recorded.
    if (auto* recording = dynamic_cast<const RecordingUrlOpener*>(urls.get()))
        return recording->Opened();
    return defaultUrls.Opened();
}

}  // namespace xpromo::host
