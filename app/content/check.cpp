// `xpromo check`: a catalogue file, or what a content server publishes, as the board will see it.
#include "app/content/check.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/common/bounded_file.h"
#include "app/common/catalogue_urls.h"
#include "app/common/samples.h"
#include "app/common/server_url.h"
#include "app/common/terminal_text.h"
#include "app/content/catalogue_check.h"
#include "app/content/slot_fit.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/net/http_client.h"

namespace xpromo::app {

namespace {

// At most this many requests in flight, so a catalogue of thousands of entries opens a few
// connections and holds a few bodies at a time.
constexpr std::size_t kParallelDownloads = 4;

// Downloads with the engine's real loop and the real client, within one overall deadline.
class Fetcher {
public:
    explicit Fetcher(double timeoutSeconds)
        : engine_(Options()),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds))) {
        host::HttpClientOptions http;
        // The deadline ends open requests itself; the client's own time-out is only a backstop,
        // a second later, so that a busy machine never turns "no reply in time" into a network
        // error depending on which of the two timers the loop sees first.
        http.timeoutMs = static_cast<long>(std::ceil(timeoutSeconds * 1000)) + 1000;
        auto curl = std::make_unique<host::CurlHttpClient>(http);
        host::CurlHttpClient* pump = curl.get();
        engine_.SetHttp(std::move(curl), pump);
    }

    // One URL; nullopt when unanswered at the deadline.
    std::optional<platform::HttpResponse> Get(const std::string& url) {
        std::optional<platform::HttpResponse> out;
        ForEach({url},
                [&out](std::size_t, const std::optional<platform::HttpResponse>& r) { out = r; });
        return out;
    }

    // Calls `each(index, response)` for the URLs as their replies come, with at most
    // kParallelDownloads in flight; a body is dropped once `each` has seen it. Replies still
    // open at the deadline come as nullopt. Returns how many URLs were never sent because the
    // deadline came first.
    std::size_t ForEach(
        const std::vector<std::string>& urls,
        const std::function<void(std::size_t, const std::optional<platform::HttpResponse>&)>&
            each) {
        std::vector<std::pair<std::size_t, std::unique_ptr<platform::HttpRequest>>> inFlight;
        std::size_t next = 0;
        while (next < urls.size() || !inFlight.empty()) {
            while (inFlight.size() < kParallelDownloads && next < urls.size() && Left() > 0) {
                inFlight.emplace_back(next, engine_.Http().Get(urls[next]));
                inFlight.back().second->Send([] {});
                ++next;
            }
            if (inFlight.empty())
                break;
            const auto anyDone = [&] {
                for (const auto& [index, request] : inFlight) {
                    if (request->IsDone())
                        return true;
                }
                return false;
            };
            if (Left() > 0)
                engine_.RunUntil(anyDone, Left());
            const bool late = Left() <= 0;
            for (auto it = inFlight.begin(); it != inFlight.end();) {
                if (it->second->IsDone()) {
                    each(it->first, it->second->Response());
                } else if (late) {
                    each(it->first, std::nullopt);
                } else {
                    ++it;
                    continue;
                }
                it = inFlight.erase(it);
            }
        }
        return urls.size() - next;
    }

private:
    static host::EngineOptions Options() {
        host::EngineOptions o;
        o.clock = host::ClockKind::Real;
        return o;
    }
    double Left() const {
        return std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
    }
    host::Engine engine_;
    std::chrono::steady_clock::time_point deadline_;
};

// Why a response is not usable; empty when it is.
std::string Failure(const std::optional<platform::HttpResponse>& r) {
    if (!r)
        return "no reply in time";
    if (r->isNetworkError)
        return "network error: " + r->error;
    if (r->isHttpError || r->status >= 400) {
        return r->error.empty() ? fmt::format("HTTP status {}", r->status) : r->error;
    }
    return {};
}

int CheckFile(const CheckOptions& o, std::ostream& out) {
    CatalogueRules rules;
    rules.linkSchemes = o.linkSchemes;
    const CatalogueReport report =
        CheckCatalogue(ReadBoundedFile(o.file, MaxContentBytes()), kDefaultCatalogueBase, rules);
    PrintProblems(o.file.string(), report, out);
    if (!report.Ok())
        return 1;
    out << "ok: " << report.entries.size() << " entries" << std::endl;
    return 0;
}

int CheckServer(const CheckOptions& o, std::ostream& out) {
    const std::string base = CheckedBaseUrl(o.serverUrl);
    const Redactor redact(base);
    Fetcher fetch(o.timeoutSeconds);

    const std::string versionUrl = base + std::string(board::BoardAdsVesmora::kVersionPath);
    const auto version = fetch.Get(versionUrl);
    if (std::string why = Failure(version); !why.empty()) {
        out << redact(versionUrl) << ": " << TerminalText(redact(why)) << std::endl;
        return 1;
    }
    std::int32_t v = 0;
    try {
        v = board::ParseInt32(version->Text(), "the version");
    } catch (const std::exception& e) {
        out << redact(versionUrl) << ": not a version number: " << TerminalText(e.what())
            << std::endl;
        return 1;
    }

    const std::string csvUrl =
        fmt::format("{}{}_{}.csv", base, board::BoardAdsVesmora::kCataloguePath, v);
    const auto csv = fetch.Get(csvUrl);
    if (std::string why = Failure(csv); !why.empty()) {
        out << redact(csvUrl) << ": " << TerminalText(redact(why)) << std::endl;
        return 1;
    }
    // A host serves the file as it is: what it sends is what the board reads.
    CatalogueRules rules;
    rules.placeholderAllowed = false;
    rules.linkSchemes = o.linkSchemes;
    const CatalogueReport report = CheckCatalogue(csv->Text(), base, rules);
    PrintProblems(redact(csvUrl), report, out);
    int problems = static_cast<int>(report.problems.size());

    // Only what the board could fetch; the others are reported above.
    std::vector<std::string> imageUrls;
    std::vector<const CatalogueEntry*> imageEntries;
    for (const CatalogueEntry& e : report.entries) {
        if (ImageUrlProblem(e.imageUrl).empty()) {
            imageUrls.push_back(e.imageUrl);
            imageEntries.push_back(&e);
        }
    }
    std::vector<SlotShape> slots;
    try {
        slots = BoardSlotShapes(o.sceneFile.empty() ? SamplesFolder() / "scenes" / "board.json"
                                                    : o.sceneFile);
    } catch (const std::exception& e) {
        out << "warning: the images' fit to the slots is not checked: " << TerminalText(e.what())
            << "\n";
    }
    // Replies come in any order; problems are printed in line order.
    std::vector<std::string> imageProblems(imageUrls.size());
    std::vector<std::vector<std::string>> imageWarnings(imageUrls.size());
    const std::size_t unsent = fetch.ForEach(
        imageUrls, [&](std::size_t i, const std::optional<platform::HttpResponse>& r) {
            std::string why = Failure(r);
            std::string decodeError;
            if (why.empty()) {
                const auto image = host::DecodeImage(r->Bytes(), &decodeError);
                if (!image)
                    why = "does not decode: " + decodeError;
                for (const SlotShape& slot : image ? slots : std::vector<SlotShape>()) {
                    if (slot.featured != (imageEntries[i]->key == 0))
                        continue;
                    if (auto w = CropWarning(image->width, image->height, slot))
                        imageWarnings[i].push_back(std::move(*w));
                }
            }
            imageProblems[i] = why;
        });
    for (std::size_t i = 0; i < imageUrls.size(); ++i) {
        const std::string where = fmt::format("{}:{}: ", redact(csvUrl), imageEntries[i]->line);
        for (const std::string& w : imageWarnings[i])
            out << where << "warning: " << TerminalText(redact(imageUrls[i])) << ": " << w << "\n";
        if (imageProblems[i].empty())
            continue;
        out << where << "image " << TerminalText(redact(imageUrls[i])) << ": "
            << TerminalText(redact(imageProblems[i])) << "\n";
        ++problems;
    }
    if (unsent > 0) {
        out << redact(csvUrl) << ": " << unsent << " of " << imageUrls.size()
            << " images not checked: the " << o.timeoutSeconds << " s time-out ran out\n";
        ++problems;
    }
    if (problems > 0) {
        out.flush();
        return 1;
    }
    out << "ok: " << report.entries.size() << " entries" << std::endl;
    return 0;
}

}  // namespace

void PrintProblems(const std::string& where, const CatalogueReport& report, std::ostream& out) {
    for (const CatalogueProblem& p : report.problems) {
        if (p.line <= 0) {
            out << where << ": " << TerminalText(p.message) << "\n";
            continue;
        }
        // The line is in the prefix already; say it once.
        std::string_view message = p.message;
        const std::string said = fmt::format("line {}: ", p.line);
        if (message.substr(0, said.size()) == said)
            message.remove_prefix(said.size());
        out << where << ":" << p.line << ": " << TerminalText(message) << "\n";
    }
}

int RunCheck(const CheckOptions& options, std::ostream& out) {
    return options.serverUrl.empty() ? CheckFile(options, out) : CheckServer(options, out);
}

}  // namespace xpromo::app
