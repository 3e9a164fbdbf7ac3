// The board's image downloader: the full download after a fresh catalogue, missing-image mode
// for the slots the cache lacks, and the offline queue.
#include "xpromo/board/board_ads_vesmora.h"

#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "xpromo/board/board_limits.h"

namespace xpromo::board {

void BoardAdsVesmora::CheckWebViewImage() {
    Log().Info("CheckWebViewImage");
    keptDecodes.clear();
    const std::size_t count = webViewImageLinkList.size();
    Log().Info("webViewDownMaxCount = " + std::to_string(count));
    for (std::size_t k = 0; k < count; ++k)
        downImageIndexList.push_back(static_cast<std::int32_t>(k));
    SetDownImage();
}

void BoardAdsVesmora::SetDownImage() {
    if (downImageIndexList.empty()) {
        throw std::out_of_range("image download: the catalogue has no entries to download");
    }
    const std::int32_t k = downImageIndexList.front();
    downImageIndexList.erase(downImageIndexList.begin());
    const auto url = webViewImageLinkList.find(k);
    if (url == webViewImageLinkList.end()) {
        throw std::out_of_range("image download: the catalogue has no key " + std::to_string(k) +
                                " (keys must run from 0 to " +
                                std::to_string(webViewImageLinkList.size() - 1) + ")");
    }
    ActiveLoadImage(url->second, ImagePath(k));
}

void BoardAdsVesmora::ActiveLoadImage(const std::string& url, const std::string& pathToSaveImage) {
    if (Online()) {
        coroutinesList.push_back(StartRoutine(DownLoadImage(url, pathToSaveImage)));
        return;
    }
    if (isReDown) {
        ++imageDownLoadCount;
        if (imageDownLoadCount > kMaxAttempts) {
            GiveUp();
        } else {
            Invoke("SetActiveLoadImage", 1.0);
        }
        return;
    }
    reUrlList.push_back(url);
    reSavePathList.push_back(pathToSaveImage);
    Invoke("SetActiveLoadImage", 1.0);
}

// A download's place in the order in which downloads handle their outcome. Set up when the
// download starts; the download started next waits for it. `over` is set once, by End, when the
// download has handled its image or has ended in any other way (a stop, an error).
struct BoardAdsVesmora::DownloadTurn {
    bool over = false;
    // The routine waiting for this turn, set as it suspends; nullptr when none waits.
    platform::RoutineHost* host = nullptr;
    platform::RoutineId waiting = 0;

    void End() {
        if (over)
            return;
        over = true;
        // A routine stopped since is not resumed: the engine ignores the id.
        if (host)
            host->ResumeSoon(waiting);
        host = nullptr;
    }
};

namespace {

// co_await AfterTurn{turn}: resumes once the turn is over (at once when there is none).
struct AfterTurn {
    const std::shared_ptr<BoardAdsVesmora::DownloadTurn>& turn;
    bool await_ready() const noexcept { return !turn || turn->over; }
    void await_suspend(platform::Routine::Handle h) const noexcept {
        turn->host = h.promise().host;
        turn->waiting = h.promise().id;
    }
    void await_resume() const noexcept {}
};

// Ends the turn when the routine's frame goes, however it goes.
struct TurnEnds {
    std::shared_ptr<BoardAdsVesmora::DownloadTurn> turn;
    ~TurnEnds() { turn->End(); }
};

}  // namespace

platform::Routine BoardAdsVesmora::DownLoadImage(std::string url, std::string pathToSaveImage) {
    // Each download handles its outcome after the download started before it has checked its
    // image, which may still be decoding: log lines, saves and giving up keep the downloads'
    // order, while the next request need not wait for a decode.
    const std::shared_ptr<DownloadTurn> earlier =
        std::exchange(lastDownloadTurn, std::make_shared<DownloadTurn>());
    const TurnEnds turnEnds{lastDownloadTurn};
    auto request = Http().Get(url);
    const platform::HttpResponse& r = co_await *request;
    if (givenUp)
        co_return;
    if (RequestFailed(r)) {
        co_await AfterTurn{earlier};
        if (givenUp)
            co_return;
        Log().Info(RequestError(r));
        // The pass ends here: nothing further is fetched or laid out on a board that gave up.
        GiveUp();
        co_return;
    }
    const std::span<const std::uint8_t> bytes = r.Bytes();
    // Only what decodes is cached; the pass goes on as after an image that could not be saved.
    auto keepIfItDecodes = [&](bool decodes) {
        if (decodes) {
            SaveImage(pathToSaveImage, bytes);
        } else {
            Log().Warning("Image from " + url +
                          " does not decode as JPEG or PNG; it is not cached");
        }
    };
    if (!isReDown) {
        const bool last = downImageIndexList.empty();
        // The next request goes out first, so that checking this image overlaps its round trip.
        // A cache folder that cannot be created still fails here, before it, though the error
        // waits for the earlier downloads' outcomes.
        std::exception_ptr failed;
        if (!last) {
            try {
                MakeFolderOf(pathToSaveImage);
                SetDownImage();
            } catch (...) {
                failed = std::current_exception();
            }
        }
        const auto check = failed ? nullptr : Decoder().Decode(bytes);
        co_await AfterTurn{earlier};
        if (failed)
            std::rethrow_exception(failed);
        const std::shared_ptr<platform::Texture>& decoded = co_await *check;
        if (givenUp)
            co_return;
        keepIfItDecodes(decoded != nullptr);
        if (decoded)
            KeepForSlotFill(pathToSaveImage, bytes, decoded);
        turnEnds.turn->End();
        if (last) {
            SetRandomGameUiIndex();
            SetButtonImg();
        }
        co_return;
    }
    // Missing-image mode fetches one image at a time and lays it out at once: nothing to
    // overlap, so it decodes here.
    auto texture = Textures().Create(2, 2);
    keepIfItDecodes(texture->LoadImage(bytes));
    const auto slot = checkImageList.find(pathToSaveImage);
    if (slot == checkImageList.end()) {
        throw std::out_of_range("missing-image download: no slot waits for " + pathToSaveImage);
    }
    loadTexture2DList[slot->second] = std::move(texture);
    Log().Info("selectedGameUiIndex = " + std::to_string(slot->second));
    for (auto it = downImageIndexList.begin(); it != downImageIndexList.end(); ++it) {
        if (*it == slot->second) {
            downImageIndexList.erase(it);
            break;
        }
    }
    if (!downImageIndexList.empty()) {
        SetReDownImage();
    } else {
        SetRawImage();
    }
}

void BoardAdsVesmora::KeepForSlotFill(const std::string& path, std::span<const std::uint8_t> bytes,
                                      std::shared_ptr<platform::Texture> texture) {
    const std::set<std::string> expected = ExpectedSelectionPaths();
    std::erase_if(keptDecodes, [&](const auto& entry) { return !expected.contains(entry.first); });
    if (expected.contains(path))
        keptDecodes[path] = KeptDecode{{bytes.begin(), bytes.end()}, std::move(texture)};
}

void BoardAdsVesmora::SetActiveLoadImage() {
    if (givenUp)
        return;
    if (isReDown) {
        ActiveLoadImage(reDownURL, reDownSavePath);
        return;
    }
    if (reUrlList.empty() || reSavePathList.empty())
        return;
    // Copies: offline, ActiveLoadImage appends the same pair again before the head goes.
    const std::string url = reUrlList.front();
    const std::string path = reSavePathList.front();
    ActiveLoadImage(url, path);
    reUrlList.erase(reUrlList.begin());
    reSavePathList.erase(reSavePathList.begin());
}

void BoardAdsVesmora::SetReDownImage() {
    Log().Info("SetReDownImage!");
    isReDown = true;
    if (downImageIndexList.empty()) {
        throw std::out_of_range("missing-image download: no slot is waiting for an image");
    }
    const std::int32_t slot = downImageIndexList.front();
    const std::int32_t key = SelectedKeyAt(static_cast<std::size_t>(slot));
    const std::string path = ImagePath(key);
    Log().Info("imageSavePath = " + path);
    const auto url = webViewImageLinkList.find(key);
    if (url == webViewImageLinkList.end()) {
        throw std::out_of_range("missing-image download: the catalogue has no image for key " +
                                std::to_string(key));
    }
    reDownURL = url->second;
    reDownSavePath = path;
    ActiveLoadImage(reDownURL, reDownSavePath);
}

}  // namespace xpromo::board
