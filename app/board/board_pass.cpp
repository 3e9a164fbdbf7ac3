// One board pass in the host engine on the real clock: the heart of `xpromo board`.
#include "app/board/board_pass.h"

#include <fmt/format.h>

#include <exception>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/board/board_scene.h"
#include "app/board/data_folder.h"
#include "app/board/panel_slots.h"
#include "app/board/pass_log.h"
#include "app/board/pass_reason.h"
#include "app/board/recording_http.h"
#include "app/common/bounded_file.h"
#include "app/common/samples.h"
#include "app/common/server_url.h"
#include "app/content/catalogue_check.h"
#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/board_limits.h"
#include "xpromo/board/register.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/media/panel_render.h"
#include "xpromo/host/media/text_render.h"
#include "xpromo/host/media/texture.h"
#if XPROMO_HAS_EMBEDDED_SERVER
#include "app/content/serve.h"
#include "xpromo/host/net/content_server.h"
#endif
#include "xpromo/host/net/http_client.h"
#include "xpromo/host/services/services.h"
#include "xpromo/host/storage/files.h"
#include "xpromo/platform/object.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::app {

namespace fs = std::filesystem;
using nlohmann::json;

// Without a default case, a compiler that warns about switches can point out a state added to the
// enum but not here. The return behind the switch serves values outside the enum.
const char* StateName(PassState state) {
    switch (state) {
        case PassState::Shown:
            return "Shown";
        case PassState::GivenUp:
            return "Given up";
        case PassState::Stalled:
            return "Stalled";
        case PassState::TimedOut:
            return "Timed out";
    }
    return "Timed out";
}

// Skips 1 and 2, which the command keeps for failures and bad usage.
int ExitStatus(PassState state) {
    switch (state) {
        case PassState::Shown:
            return 0;
        case PassState::GivenUp:
            return 3;
        case PassState::Stalled:
            return 4;
        case PassState::TimedOut:
            return 5;
    }
    return 5;
}

namespace {

// Looked up by name at run time, so a renamed field is not noticed by the compiler: Panels would
// just return an empty list.
constexpr const char* kPanelsField = "small_ImagePanel";
constexpr const char* kVersionKey = "webView_Version";

// Decides by exclusion: a URL with none of the board's three other paths in it counts as an image.
// A new kind of request would be counted as one too until it is listed here.
bool IsImageUrl(const std::string& url) {
    return url.find(board::BoardAdsVesmora::kVersionPath) == std::string::npos &&
           url.find(board::BoardAdsVesmora::kCataloguePath) == std::string::npos &&
           url.find(board::BoardAdsVesmora::kReportPath) == std::string::npos;
}

#if XPROMO_HAS_EMBEDDED_SERVER
// The cached catalogue holds the embedded server's address, port included, so the server comes
// back on the port of the last run when it can; otherwise the links of a second run would point
// at a port nobody listens on.
std::unique_ptr<host::ContentServer> StartEmbeddedServer(const fs::path& content,
                                                         const fs::path& dataFolder) {
    // The note lies in the data folder, so each data folder keeps its own port.
    const fs::path portFile = dataFolder / kPortFileName;
    int port = 0;
    std::error_code ec;
    // The error_code form makes a failed lookup count as "no note" instead of throwing.
    if (fs::exists(portFile, ec)) {
        try {
            const std::string text = host::ReadFileText(portFile);
            // "8080\n" gives 8080. Text without a number throws and is swallowed below; "70000"
            // parses but fails the range test, so `port` stays 0, meaning no usable note.
            const int p = std::stoi(text);
            if (p > 0 && p <= 65535)
                port = p;
        } catch (const std::exception&) {
            // An unreadable note only costs the old port.
        }
    }
    std::unique_ptr<host::ContentServer> server;
    if (port != 0) {
        try {
            server = std::make_unique<host::ContentServer>(content, port);
        } catch (const std::runtime_error&) {
            // Taken by someone else meanwhile; a fresh port will do.
        }
    }
    // Reached without a note or when the old port could not be had. This attempt is not caught: a
    // failure here ends the pass.
    if (!server)
        server = std::make_unique<host::ContentServer>(content);
    AnswerReports(*server, content);
    // Rewritten only when the port changed. On a first run `port` is 0, so the note gets written;
    // a server back on its old port leaves the file alone.
    if (server->Port() != port)
        host::WriteFileAtomic(portFile, std::to_string(server->Port()));
    return server;
}
#endif

// Depth first: an object's own components come before those of its children.
template <class Fn>
void ForEachComponent(platform::GameObject& object, const Fn& fn) {
    for (auto& c : object.Components())
        fn(*c);
    for (auto& child : object.Children())
        ForEachComponent(*child, fn);
}

// Returns the first match in the order of the walk. The walk cannot be stopped early, so the
// `!found` test is what keeps a later match from replacing it. The engine owns the component;
// nullptr when there is none.
platform::Component* FindByClass(host::Engine& engine, std::string_view name) {
    platform::Component* found = nullptr;
    for (platform::GameObject* root : engine.RootObjects()) {
        ForEachComponent(*root, [&](platform::Component& c) {
            if (!found && c.Class().name == name)
                found = &c;
        });
    }
    return found;
}

// "Button0" followed by a digit: the selection position the layout gave the slot.
std::optional<int> PositionFromName(const std::string& name) {
    // "Button03" gives 3. "Button00" gives nothing, since position 0 belongs to the first slot,
    // whatever its name, and "Button10" fails the prefix test.
    if (name.size() == 8 && name.rfind("Button0", 0) == 0 && name[7] >= '1' && name[7] <= '9') {
        return name[7] - '0';
    }
    return std::nullopt;
}

// The games' names by key, from the cached catalogue the board read; empty when there is none.
std::map<int, std::string> GameNames(const fs::path& dataFolder) {
    std::map<int, std::string> names;
    const fs::path cached = CachedCatalogue(dataFolder);
    std::error_code ec;
    if (!fs::is_regular_file(cached, ec))
        return names;
    try {
        // The loop's reference to the `entries` member keeps the whole temporary result alive
        // until the loop ends. Reading and checking are over before the first name is stored, so a
        // bad cache yields an empty map. Of two entries with one key, the first keeps its name.
        for (const CatalogueEntry& e :
             CheckCatalogue(ReadBoundedFile(cached, MaxContentBytes())).entries)
            names.emplace(e.key, e.name);
    } catch (const std::exception&) {
        // Names are a courtesy of the preview; a cache that cannot be read costs only them.
    }
    return names;
}

// Joins what is known about a panel's slots: slot to selection position, position to catalogue
// key, key to link and name. With selection {12, 7, 30}, "Button02" is position 2 and so key 30. A
// missing panel gives an empty list, and a slot without a texture keeps size 0x0.
std::vector<SlotInfo> DescribePanel(const platform::GameObject* panel, bool shown,
                                    const std::vector<int>& selection,
                                    const std::map<int, std::string>& links,
                                    const std::map<int, std::string>& names) {
    std::vector<SlotInfo> out;
    if (!panel)
        return out;
    const std::vector<const platform::ImageSlot*> slots = CollectSlots(*panel);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const platform::ImageSlot& slot = *slots[i];
        SlotInfo info;
        info.name = slot.Object().Name();
        if (slot.texture) {
            info.width = slot.texture->Width();
            info.height = slot.texture->Height();
        }
        // Names map to keys only once the layout has run; before, they are the scene's.
        std::optional<int> position = i == 0 ? std::optional<int>(0) : PositionFromName(info.name);
        // The layout may have more slots than there are selected games: with three games,
        // "Button05" is listed without key, game or link.
        if (shown && position && *position < static_cast<int>(selection.size())) {
            info.key = selection[*position];
            if (auto it = links.find(*info.key); it != links.end())
                info.link = it->second;
            if (auto it = names.find(*info.key); it != names.end())
                info.game = it->second;
        }
        out.push_back(std::move(info));
    }
    return out;
}

// The board's panels field: the source grid, the portrait and the landscape panel.
std::vector<platform::GameObject*> Panels(const board::BoardAdsVesmora& board) {
    // Read through the class's field table. std::get throws if the field holds another type than a
    // list of objects.
    if (const platform::FieldInfo* f = board.Class().FindField(kPanelsField))
        return std::get<std::vector<platform::GameObject*>>(f->get(board));
    return {};
}

fs::path WritePreview(const platform::GameObject& panel, const std::vector<SlotInfo>& slots,
                      const fs::path& folder, const char* file) {
    // Keyed by slot name; slots without a known game get no entry.
    host::SlotTitles titles;
    for (const SlotInfo& s : slots) {
        if (s.game)
            titles.emplace(s.name, *s.game);
    }
    const std::vector<std::uint8_t> png = host::RenderPanelPng(panel, titles);
    const fs::path path = folder / file;
    // A preview is drawn again by the next pass: renamed into place whole, but not flushed.
    host::WriteFileAtomic(path, png, host::Flush::None);
    return path;
}

}  // namespace

// Runs in a fixed order: check the scene and taps, lock the data folder, start the server, set up
// the engine, call Show and wait, then tap, collect and draw. The locals are destroyed in reverse,
// so those the engine refers to are declared ahead of it.
BoardPassResult RunBoardPass(const BoardPassOptions& options) {
    if (options.dataFolder.empty())
        throw std::invalid_argument("board pass: no data folder");
    // A tap no slot can take is refused before anything is touched.
    const fs::path samples = SamplesFolder();
    const fs::path sceneFile =
        options.sceneFile.empty() ? samples / "scenes/board.json" : options.sceneFile;
    // Kept as JSON because the server's address, not known yet, has to be written into it before
    // the engine loads it.
    json scene = ReadBoardScene(sceneFile);
    CheckTaps(scene, options.taps);

    // The folder has to exist before it can be locked, and the lock has to be held before --fresh
    // deletes anything, or another pass could lose its files while using them. The lock lasts
    // until this function returns, past the reading of the cached catalogue for the previews.
    fs::create_directories(options.dataFolder);
    const DataFolderLock folderLock(options.dataFolder, options.timeoutSeconds);
    if (options.fresh)
        EmptyDataFolder(options.dataFolder);
    std::error_code ec;
    // Asked after --fresh and before the engine starts, because the pass can fill the cache
    // itself. ExplainOutcome is told what was there at the start.
    const bool cacheHadCatalogue = fs::exists(CachedCatalogue(options.dataFolder), ec);

    std::string base = options.serverUrl;
#if XPROMO_HAS_EMBEDDED_SERVER
    // Declared at function level and ahead of the engine, so the server still answers while the
    // engine is being torn down.
    std::unique_ptr<host::ContentServer> server;
    if (base.empty()) {
        const fs::path content =
            options.contentFolder.empty() ? samples / "content" : options.contentFolder;
        server = StartEmbeddedServer(content, options.dataFolder);
        base = server->BaseUrl();
    }
#else
    if (base.empty())
        throw std::invalid_argument(
            "this xpromo is built without the embedded content server: give --server URL");
#endif
    // A base ending in "//" loses both slashes. The test for empty protects back() when nothing
    // but slashes was given.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // SetBaseUrl returns how many boards it gave the address; with 0 there is nothing to run.
    if (!scene.is_object() || SetBaseUrl(scene, base) == 0) {
        throw std::runtime_error("scene file '" + sceneFile.string() +
                                 "' has no BoardAdsVesmora component");
    }

    // Comes before LoadScene, as the scene names its components by type.
    board::Register(platform::Registry::Global());

    // The selection's shuffle: repeatable with --seed, else chosen here and reported.
    const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
    host::EngineOptions engineOptions;
    engineOptions.clock = host::ClockKind::Real;
    engineOptions.dataFolder = options.dataFolder;
    // Lets what this pass stores, such as the --report choice, be found by the next one.
    engineOptions.persistentSettings = true;
    engineOptions.screenWidth = options.screenWidth;
    engineOptions.screenHeight = options.screenHeight;
    engineOptions.seed = seed;
    // Outlives the engine, whose HTTP observer below refers to it.
    const Redactor redact(base);
    PassLog passLog(options.logOut, options.verbose, options.progress, redact);
    host::Engine engine(engineOptions);
    engine.AddLogSink(passLog);
    // Declared after the engine and the sink, so it is destroyed before both. It ends the output
    // and detaches the sink on an exception as well as on a normal return.
    struct SinkGuard {
        host::Engine& engine;
        PassLog& sink;
        ~SinkGuard() {
            sink.Finish();
            engine.RemoveLogSink(sink);
        }
    } sinkGuard{engine, passLog};

    auto curl = std::make_unique<host::CurlHttpClient>();
    // The client moves into the recorder and the recorder into the engine. The plain pointers kept
    // here and below are for reading the counts and requests at the end, and are good only as long
    // as the engine holds on to both.
    host::CurlHttpClient* curlPtr = curl.get();
    auto recorder =
        std::make_unique<RecordingHttpClient>(std::move(curl), [&engine] { return engine.Now(); });
    RecordingHttpClient* recorded = recorder.get();
    // Counts images that arrived: a network error or a status of 400 and above does not move the
    // progress on.
    recorded->SetObserver([&passLog](const RecordedRequest& r) {
        if (IsImageUrl(r.url) && !r.networkError && r.status < 400)
            passLog.ImageFinished();
    });
    engine.SetHttp(std::move(recorder), curlPtr);
    if (options.offline)
        engine.SetReachability(platform::NetworkReachability::NotReachable);
    // Stored before the scene is loaded, so the board can find it in this very pass.
    if (options.report)
        engine.Settings().SetString(board::kReportKey, *options.report ? "on" : "off");
    // Without --open a tap only records the URL the board asked to open.
    if (options.openLinks)
        engine.SetUrlOpener(std::make_unique<host::SystemUrlOpener>());

    // Taken before the scene loads, so that what loading logs or requests is part of the pass.
    // Reported times are differences to it on the engine's clock.
    const double t0 = engine.Now();
    passLog.SetStart(t0);
    // Dumped from the JSON with the address filled in, not read from the file again.
    engine.LoadScene(engine.AddSceneJson(scene.dump(), sceneFile.filename().string()));

    auto* board = dynamic_cast<board::BoardAdsVesmora*>(FindByClass(engine, "BoardAdsVesmora"));
    if (!board) {
        throw std::runtime_error("scene file '" + sceneFile.string() +
                                 "' has no BoardAdsVesmora component");
    }
    // The board is not started directly: the pass calls Show on this component, so a scene needs
    // both.
    platform::Component* trigger = FindByClass(engine, "Board");
    if (!trigger) {
        throw std::runtime_error("scene file '" + sceneFile.string() + "' has no Board component");
    }
    // The scene could destroy the board; then it can be neither shown nor given up.
    const platform::WeakRef<platform::Component> boardRef = board->Weak();
    // The reference is tested first in each of these conditions, because `board` is a plain
    // pointer that dangles once the object is destroyed.
    auto shown = [&] { return boardRef && board->IsDown(); };
    auto givenUp = [&] { return boardRef && !board->Object().ActiveInHierarchy(); };
    // Nothing but the watchdog's ticks left: the board can only be given up from here on.
    auto stalled = [&] {
        // With one watchdog chain and one delayed call pending, 1 <= 1 holds and the run can stop;
        // a second call means work is still to come. Without a logged error an idle board is left
        // to run to its time-out.
        return passLog.Errors() > 0 && engine.LiveRoutines() == 0 &&
               engine.PendingDelayedCalls() <= static_cast<std::size_t>(passLog.WatchdogChains());
    };

    engine.Call(*trigger, "Show");
    engine.RunUntil([&] { return shown() || givenUp() || stalled(); }, options.timeoutSeconds);

    BoardPassResult result;
    result.elapsedSeconds = engine.Now() - t0;
    result.seed = seed;
    result.serverUrl = redact(base);
    result.dataFolder = options.dataFolder;
    // Asked again instead of remembering what ended the wait, so the order here decides when
    // several hold. An error counts as Stalled even if the time ran out with routines still alive.
    if (shown()) {
        result.state = PassState::Shown;
    } else if (givenUp()) {
        result.state = PassState::GivenUp;
    } else if (passLog.Errors() > 0) {
        result.state = PassState::Stalled;
    } else {
        result.state = PassState::TimedOut;
    }
    // A square screen counts as landscape, since the height has to be greater.
    result.activePanel = options.screenHeight > options.screenWidth ? "portrait" : "landscape";
    // Entry 0 is the source grid, so a list needs two entries for a portrait panel and three for a
    // landscape one. A panel that is not there stays nullptr and is described as having no slots.
    const std::vector<platform::GameObject*> panels =
        boardRef ? Panels(*board) : std::vector<platform::GameObject*>();
    const platform::GameObject* portrait = panels.size() > 1 ? panels[1] : nullptr;
    const platform::GameObject* landscape = panels.size() > 2 ? panels[2] : nullptr;
    // Taps come once the board is shown, on the panel a player sees.
    std::vector<std::string> tapProblems;
    const platform::GameObject* active = result.activePanel == "portrait" ? portrait : landscape;
    // For a board that was not shown, the taps are skipped without a problem being noted.
    if (result.state == PassState::Shown && active && !options.taps.empty())
        tapProblems = TapSlots(engine, *active, options.taps);
    // Reports go out once Shown and after each tap, each within the board's own deadline; what
    // is left when the run ends waits in the board's queue for the next pass.
    if (result.state == PassState::Shown) {
        // A tap may have destroyed the board, so the reference is tested again; the wait then ends
        // at once.
        engine.RunUntil([&] { return !boardRef || board->ReportsToSend() == 0; },
                        options.timeoutSeconds);
    }
    for (const std::string& url : engine.OpenedUrls())
        result.opened.push_back(redact(url));

    // Records from before the start belong to the set-up and are left out. With t0 = 0.2, a record
    // at 0.5 is listed at 0.3. Errors are listed twice, in the log and on their own.
    for (const host::LogRecord& r : engine.Captured().Records()) {
        if (r.time < t0)
            continue;
        result.log.push_back(LogLine{r.time - t0, r.level, redact(r.text)});
        if (r.level == platform::LogLevel::Error)
            result.errors.push_back(redact(r.text));
    }
    // Failed taps are added after the state was decided, so they show up among the errors without
    // changing the exit status.
    result.errors.insert(result.errors.end(), tapProblems.begin(), tapProblems.end());
    for (const RecordedRequest& r : recorded->Requests()) {
        result.requests.push_back(RequestLine{r.sent - t0, redact(r.url), r.done, r.networkError,
                                              r.status, redact(r.error)});
    }
    result.connections = curlPtr->ConnectionsOpened();
    // Tested first, so that a version never stored stays unset and is not mistaken for 0.
    if (engine.Settings().HasKey(kVersionKey)) {
        result.webViewVersion = engine.Settings().GetInt(kVersionKey);
    }
    // Needs the state, log, errors and requests filled in above. Selection, slots and previews are
    // still empty at this point.
    result.reason = ExplainOutcome(result, ReasonContext{options.offline, cacheHadCatalogue,
                                                         passLog.Phase(), options.timeoutSeconds});

    // If the board is gone, selection, slots and previews stay empty.
    if (boardRef) {
        const bool isShown = result.state == PassState::Shown;
        result.selection.assign(board->SelectedGameUiIndex().begin(),
                                board->SelectedGameUiIndex().end());
        std::map<int, std::string> links;
        for (const auto& [key, link] : board->WebViewUrlLinkList())
            links.emplace(key, redact(link));
        // Read after the run, so that a catalogue fetched by this pass supplies the names.
        const std::map<int, std::string> names = GameNames(options.dataFolder);
        result.portrait = DescribePanel(portrait, isShown, result.selection, links, names);
        result.landscape = DescribePanel(landscape, isShown, result.selection, links, names);
        if (!options.outFolder.empty() && (portrait || landscape)) {
            fs::create_directories(options.outFolder);
            if (!host::Font::Preview()) {
                // The warning goes straight into the result, not through the engine, so the live
                // log does not show it. It takes the time of the last line to keep the log in
                // order.
                const double end = result.log.empty() ? 0 : result.log.back().t;
                result.log.push_back(LogLine{end, platform::LogLevel::Warning,
                                             std::string("board: ") + host::kNoFontAdvice});
            }
            // The two previews are encoded side by side (their drawing takes turns).
            std::future<fs::path> portraitPreview;
            if (portrait) {
                // The thread refers to locals and to `result.portrait`, so neither may change
                // until get() returns. Meanwhile this thread writes only `landscapePreview`, a
                // separate member.
                portraitPreview = std::async(std::launch::async, [&] {
                    return WritePreview(*portrait, result.portrait, options.outFolder,
                                        "board-portrait.png");
                });
            }
            // Held back until the portrait's thread has finished. If both fail, get() throws first
            // and the portrait's error is the one reported.
            std::exception_ptr landscapeError;
            try {
                if (landscape) {
                    result.landscapePreview = WritePreview(
                        *landscape, result.landscape, options.outFolder, "board-landscape.png");
                }
            } catch (...) {
                landscapeError = std::current_exception();
            }
            // Without a portrait panel the future is empty, and calling get() on it would be
            // undefined.
            if (portraitPreview.valid())
                result.portraitPreview = portraitPreview.get();
            if (landscapeError)
                std::rethrow_exception(landscapeError);
        }
    }
    return result;
}

}  // namespace xpromo::app
