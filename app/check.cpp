/*
 * Judges one catalogue, either a local file or the one a content server publishes, and returns 0
 * when nothing is wrong and 1 otherwise. A file is read whole and handed to CheckCatalogue. For a
 * server, the version is fetched first because it names the catalogue, and the catalogue's entries
 * then name the images, so the three downloads run in that order under one deadline. Failing to
 * get the version or the catalogue ends the check at once, while catalogue and image problems are
 * counted together.
 */
#include "app/check.h"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/bounded_file.h"
#include "app/catalogue_check.h"
#include "app/terminal_text.h"
#include "board/board_ads_vesmora.h"
#include "host/engine.h"
#include "host/http_client.h"
#include "host/texture.h"

namespace app {

namespace {

// Downloads with the engine's real loop and the real client, within one overall deadline.
class Fetcher {
public:
    explicit Fetcher(double timeoutSeconds)
        : engine_(Options()),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds))) {
        auto curl = std::make_unique<host::CurlHttpClient>();
        // Taken before the move, which leaves `curl` empty; the engine receives both the owner and
        // this plain pointer to the same client.
        host::CurlHttpClient* pump = curl.get();
        engine_.SetHttp(std::move(curl), pump);
    }

    // The responses in the order of `urls`; nullopt for those still unanswered at the deadline.
    std::vector<std::optional<platform::HttpResponse>> GetAll(
        const std::vector<std::string>& urls) {
        std::vector<std::unique_ptr<platform::HttpRequest>> requests;
        std::size_t done = 0;
        for (const std::string& url : urls) {
            requests.push_back(engine_.Http().Get(url));
            requests.back()->Send([&done] { ++done; });
        }
        // The deadline was set in the constructor and is shared by all calls: if the version takes
        // 3 of 10 seconds, the catalogue and the images have 7 left.
        const double left =
            std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
        // With no time left the loop is not run, and requests that are not done come back as
        // nullopt. An empty `urls` meets the condition at once.
        if (left > 0)
            engine_.RunUntil([&] { return done == requests.size(); }, left);
        std::vector<std::optional<platform::HttpResponse>> out;
        for (auto& r : requests) {
            out.push_back(r->IsDone() ? std::optional(r->Response()) : std::nullopt);
        }
        return out;
    }

private:
    // Static because it is called to construct engine_, before the object is complete.
    static host::EngineOptions Options() {
        host::EngineOptions o;
        o.clock = host::ClockKind::Real;
        return o;
    }
    // Declared before the deadline and therefore constructed first, so building the engine does
    // not use up download time.
    host::Engine engine_;
    std::chrono::steady_clock::time_point deadline_;
};

// Why a response is not usable; empty when it is.
std::string Failure(const std::optional<platform::HttpResponse>& r) {
    // The order matters: the reply must exist before its fields are read, and a network error is
    // named before the HTTP status is considered.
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
    // The file's text is a temporary that lives until this statement ends, which is enough because
    // the report keeps copies. A file that cannot be read raises an exception, which is left to
    // the caller.
    const CatalogueReport report =
        CheckCatalogue(ReadBoundedFile(o.file, MaxContentBytes()), kDefaultCatalogueBase, rules);
    PrintProblems(o.file.string(), report, out);
    if (!report.Ok())
        return 1;
    out << "ok: " << report.entries.size() << " entries" << std::endl;
    return 0;
}

int CheckServer(const CheckOptions& o, std::ostream& out) {
    std::string base = o.serverUrl;
    // Removes each trailing slash, since paths are appended to the base directly.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    Fetcher fetch(o.timeoutSeconds);

    const std::string versionUrl = base + std::string(board::BoardAdsVesmora::kVersionPath);
    const auto version = fetch.GetAll({versionUrl}).front();
    if (std::string why = Failure(version); !why.empty()) {
        out << versionUrl << ": " << why << std::endl;
        return 1;
    }
    std::int32_t v = 0;
    // ParseInt32 signals bad text by throwing; that is turned into a message and exit status 1
    // here.
    try {
        v = board::ParseInt32(version->Text(), "the version");
    } catch (const std::exception& e) {
        out << versionUrl << ": not a version number: " << e.what() << std::endl;
        return 1;
    }

    // The version becomes part of the file name: version 12 gives a name ending in "_12.csv".
    const std::string csvUrl =
        fmt::format("{}{}_{}.csv", base, board::BoardAdsVesmora::kCataloguePath, v);
    const auto csv = fetch.GetAll({csvUrl}).front();
    if (std::string why = Failure(csv); !why.empty()) {
        out << csvUrl << ": " << why << std::endl;
        return 1;
    }
    // A host serves the file as it is: what it sends is what the board reads.
    CatalogueRules rules;
    rules.placeholderAllowed = false;
    rules.linkSchemes = o.linkSchemes;
    const CatalogueReport report = CheckCatalogue(csv->Text(), base, rules);
    PrintProblems(csvUrl, report, out);
    // Problems in the catalogue do not end the check. The images are tried as well, so one run
    // shows both kinds.
    int problems = static_cast<int>(report.problems.size());

    // Built in the order of report.entries, and GetAll keeps that order, so index `i` below means
    // the same entry in both lists.
    std::vector<std::string> imageUrls;
    for (const CatalogueEntry& e : report.entries)
        imageUrls.push_back(e.imageUrl);
    const auto images = fetch.GetAll(imageUrls);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const CatalogueEntry& e = report.entries[i];
        std::string why = Failure(images[i]);
        std::string decodeError;
        // Decoding is tried only after a usable reply, so each image gets at most one message.
        if (why.empty() && !host::DecodeImage(images[i]->Bytes(), &decodeError)) {
            why = "does not decode: " + decodeError;
        }
        if (!why.empty()) {
            out << csvUrl << ":" << e.line << ": image " << e.imageUrl << ": " << why << "\n";
            ++problems;
        }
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

// A server address takes precedence; the file is looked at only when there is none.
int RunCheck(const CheckOptions& options, std::ostream& out) {
    return options.serverUrl.empty() ? CheckFile(options, out) : CheckServer(options, out);
}

}  // namespace app
