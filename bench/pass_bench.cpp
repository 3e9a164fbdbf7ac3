// Whole board passes through the command's pass function, each beside the plain work that bounds
// it: the same URLs fetched one after another by libcurl on one handle (fresh pass), or the nine
// cached images read and decoded directly (warm pass).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_env.h"
#include "xpromo/board/board_text.h"
#include "xpromo/board/catalogue_rules.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::bench {

namespace fs = std::filesystem;

BenchEnv& Env() {
    static BenchEnv env;
    return env;
}

namespace {

// Wall-clock moments of the log lines as the pass function streams them: the step times in the
// result are taken when a step begins, so they leave out the work of the last step.
struct LineClock {
    std::optional<std::chrono::steady_clock::time_point> showAds, last;
    std::string partial;
};

ssize_t StampLines(void* cookie, const char* data, std::size_t size) {
    auto& clock = *static_cast<LineClock*>(cookie);
    const auto now = std::chrono::steady_clock::now();
    clock.partial.append(data, size);
    for (auto nl = clock.partial.find('\n'); nl != std::string::npos;
         nl = clock.partial.find('\n')) {
        const std::string line = clock.partial.substr(0, nl);
        clock.partial.erase(0, nl + 1);
        if (!clock.showAds && line.size() >= 13 &&
            line.compare(line.size() - 13, 13, " CheckVersion") == 0) {
            clock.showAds = now;
        }
        if (clock.showAds)
            clock.last = now;
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

namespace {
constexpr std::uint64_t kWarmSeed = 1;
}  // namespace

fs::path WarmFolder() {
    return Env().work / "warm";
}

const std::vector<int>& WarmSelection() {
    static const std::vector<int> selection =
        RunShownPass(Env().warmServer->BaseUrl(), WarmFolder(), true, kWarmSeed).result.selection;
    return selection;
}

std::vector<fs::path> WarmImages() {
    std::vector<fs::path> files;
    for (int key : WarmSelection())
        files.push_back(WarmFolder() / "WebViewData" / (std::to_string(key) + ".jpg"));
    return files;
}

TimedPass RunShownPass(const std::string& serverUrl, const fs::path& dataFolder, bool fresh,
                       std::optional<std::uint64_t> seed) {
    LineClock clock;
    cookie_io_functions_t io{};
    io.write = &StampLines;
    std::FILE* log = fopencookie(&clock, "w", io);
    if (!log)
        throw std::runtime_error("fopencookie failed");
    std::setvbuf(log, nullptr, _IONBF, 0);

    app::BoardPassOptions options;
    options.serverUrl = serverUrl;
    options.dataFolder = dataFolder;
    options.fresh = fresh;
    options.seed = seed;
    options.outFolder.clear();
    options.timeoutSeconds = 30;
    options.logOut = log;
    // The clock starts at the "CheckVersion" info line, which only the verbose stream carries.
    options.verbose = true;
    TimedPass pass;
    try {
        pass.result = app::RunBoardPass(options);
    } catch (...) {
        std::fclose(log);
        throw;
    }
    std::fclose(log);
    if (pass.result.state != app::PassState::Shown) {
        std::string why = std::string("pass ended ") + app::StateName(pass.result.state);
        if (!pass.result.errors.empty())
            why += ": " + pass.result.errors.front();
        throw std::runtime_error(why);
    }
    if (!clock.showAds || !clock.last)
        throw std::runtime_error("the pass logged no CheckVersion");
    pass.showAdsToShown = std::chrono::duration<double>(*clock.last - *clock.showAds).count();
    return pass;
}

namespace {

// The URLs a fresh pass requests, in order, taken from one untimed pass.
const std::vector<std::string>& FreshPassUrls(int entries) {
    static std::map<int, std::vector<std::string>> cache;
    auto it = cache.find(entries);
    if (it == cache.end()) {
        const app::BoardPassResult r =
            RunShownPass(Env().freshServers.at(entries)->BaseUrl(),
                         Env().work / ("urls-" + std::to_string(entries)), true)
                .result;
        std::vector<std::string> urls;
        for (const app::RequestLine& request : r.requests)
            urls.push_back(request.url);
        it = cache.emplace(entries, std::move(urls)).first;
    }
    return it->second;
}

// Hands the memory that earlier work freed back to the system, so that the buffers decoded
// next are cold, as in a command that has just started, whatever ran before in this process.
void ColdHeap() {
    ::malloc_trim(0);
}

// Times passes against `server` until the state is done, with the requests and connections of
// one. With `selection`, a pass that selects other entries fails the figure; `coldHeap` starts
// each pass on a cold heap.
void TimePasses(benchmark::State& state, host::ContentServer& server, const fs::path& data,
                bool fresh, std::optional<std::uint64_t> seed = std::nullopt,
                const std::vector<int>* selection = nullptr, bool coldHeap = false) {
    for (auto _ : state) {
        if (coldHeap)
            ColdHeap();
        const long before = server.ConnectionsAccepted();
        try {
            const TimedPass pass = RunShownPass(server.BaseUrl(), data, fresh, seed);
            if (selection && pass.result.selection != *selection)
                throw std::runtime_error("the pass selected other entries than its yardstick");
            state.SetIterationTime(pass.showAdsToShown);
            state.counters["requests"] = static_cast<double>(pass.result.requests.size());
            state.counters["client_connections"] = static_cast<double>(pass.result.connections);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        state.counters["server_connections"] =
            static_cast<double>(server.ConnectionsAccepted() - before);
    }
}

void FreshPass(benchmark::State& state, int entries) {
    TimePasses(state, *Env().freshServers.at(entries),
               Env().work / ("fresh-" + std::to_string(entries)), true);
}

std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The limit for sequential fetching: one handle, one connection, no work between requests.
void CurlLoop(benchmark::State& state, int entries) {
    const std::vector<std::string>& urls = FreshPassUrls(entries);
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            state.SkipWithError("curl_easy_init failed");
            break;
        }
        std::string body;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        bool ok = true;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& url : urls) {
            body.clear();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            long status = 0;
            if (curl_easy_perform(curl) != CURLE_OK ||
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
                status != 200) {
                ok = false;
                break;
            }
            benchmark::DoNotOptimize(body.data());
        }
        const auto end = std::chrono::steady_clock::now();
        long connects = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        curl_easy_cleanup(curl);
        if (!ok) {
            state.SkipWithError("a baseline request failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["requests"] = static_cast<double>(urls.size());
    }
}

struct RunShownPassUrls {
    std::string version;  // the one request of a warm pass
    fs::path catalogue;   // the cached catalogue it reads
};

RunShownPassUrls WarmPassUrls() {
    WarmSelection();
    const app::BoardPassResult r =
        RunShownPass(Env().warmServer->BaseUrl(), WarmFolder(), false, kWarmSeed).result;
    RunShownPassUrls urls;
    if (!r.requests.empty())
        urls.version = r.requests.front().url;
    for (const auto& entry : fs::recursive_directory_iterator(WarmFolder())) {
        if (entry.path().filename() == board::kCatalogueFileName)
            urls.catalogue = entry.path();
    }
    return urls;
}

void WarmPass(benchmark::State& state) {
    TimePasses(state, *Env().warmServer, WarmFolder(), false, kWarmSeed, &WarmSelection(), true);
}

// What a warm pass cannot avoid: the version request over a connection already open, reading
// and parsing the cached catalogue, and decoding the pass's nine images from their files, one
// after another, into cold buffers that stay alive to the end, as the textures do. Without the
// cold heap the buffers would reuse pages that earlier passes in this process happened to leave
// behind, and the figure would depend on which thread those passes decoded on.
void WarmYardstick(benchmark::State& state) {
    const std::vector<fs::path> files = WarmImages();
    const RunShownPassUrls warm = WarmPassUrls();
    CURL* curl = curl_easy_init();
    if (!curl || warm.version.empty()) {
        state.SkipWithError("no version URL or no curl handle");
        if (curl)
            curl_easy_cleanup(curl);
        return;
    }
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, warm.version.c_str());
    const auto get = [&] {
        body.clear();
        long status = 0;
        return curl_easy_perform(curl) == CURLE_OK &&
               curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    };
    if (!get()) {  // opens the connection the timed requests reuse
        state.SkipWithError("the version request failed");
        curl_easy_cleanup(curl);
        return;
    }
    for (auto _ : state) {
        ColdHeap();
        const auto start = std::chrono::steady_clock::now();
        if (!get()) {
            state.SkipWithError("the version request failed");
            break;
        }
        const std::string text = host::ReadFileText(warm.catalogue);
        const std::vector<std::string_view> lines = board::SplitViews(text, '\n');
        std::size_t fields = board::CountCatalogueEntries(lines, board::kCatalogueFileName);
        for (std::size_t i = 1; i < lines.size(); ++i)
            fields += board::SplitViews(lines[i], ',').size();
        benchmark::DoNotOptimize(fields);
        std::vector<host::Image> kept;
        for (const fs::path& file : files) {
            auto image = host::DecodeImage(host::ReadFileBytes(file));
            if (!image) {
                state.SkipWithError(("cannot decode " + file.string()).c_str());
                break;
            }
            kept.push_back(std::move(*image));
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    curl_easy_cleanup(curl);
}

// What the pass pays to keep its cache whole: one image written through a temporary file with
// the file and the folder flushed, against the same temporary file and rename without flushes.
std::vector<std::uint8_t> SampleImage() {
    for (const auto& entry : fs::directory_iterator(Env().images)) {
        if (entry.path().extension() == ".jpg")
            return host::ReadFileBytes(entry.path());
    }
    throw std::runtime_error("no .jpg sample in " + Env().images.string());
}

void CacheWrite(benchmark::State& state, bool durable) {
    const std::vector<std::uint8_t> bytes = SampleImage();
    const fs::path folder = Env().work / "cache-write";
    fs::create_directories(folder);
    const fs::path file = folder / "0.jpg";
    const fs::path temp = folder / ".0.jpg.tmp";
    for (auto _ : state) {
        // A fresh pass writes new files; renaming over an old one would make the file system
        // flush the plain write too.
        fs::remove(file);
        if (durable) {
            host::WriteFileAtomic(file, bytes);
        } else {
            {
                std::ofstream out(temp, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            }
            fs::rename(temp, file);
        }
    }
}

}  // namespace

void RegisterPassBenchmarks() {
    const int reps = Env().repetitions;
    for (const auto& [entries, server] : Env().freshServers) {
        const std::string n = std::to_string(entries);
        benchmark::RegisterBenchmark(("fresh_pass/" + n).c_str(), FreshPass, entries)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(reps)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("curl_loop/" + n).c_str(), CurlLoop, entries)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(reps)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("warm_pass", WarmPass)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(reps)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("warm_yardstick", WarmYardstick)
        ->UseManualTime()
        ->Iterations(20)
        ->Repetitions(reps)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cache_write/durable", CacheWrite, true)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("cache_write/plain", CacheWrite, false)
        ->Repetitions(reps)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace xpromo::bench
