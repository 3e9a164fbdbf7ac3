// The board's image downloader: the full download after a fresh catalogue, missing-image mode
// for the slots the cache lacks, and the offline queue.
#include "xpromo/board/board_ads_vesmora.h"

#include <stdexcept>

#include "xpromo/board/board_limits.h"

namespace xpromo::board {

void BoardAdsVesmora::CheckWebViewImage() {
    Log().Info("CheckWebViewImage");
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

platform::Routine BoardAdsVesmora::DownLoadImage(std::string url, std::string pathToSaveImage) {
    auto request = Http().Get(url);
    const platform::HttpResponse& r = co_await *request;
    if (givenUp)
        co_return;
    if (RequestFailed(r)) {
        Log().Info(RequestError(r));
        // The pass ends here: nothing further is fetched or laid out on a board that gave up.
        GiveUp();
        co_return;
    }
    // The mode this download belongs to; the slot fill below may switch to missing-image mode.
    const bool reDown = isReDown;
    const std::span<const std::uint8_t> bytes = r.Bytes();
    auto texture = Textures().Create(2, 2);
    // Only what decodes is cached; the pass goes on as after an image that could not be saved.
    auto keepIfItDecodes = [&] {
        if (texture->LoadImage(bytes)) {
            SaveImage(pathToSaveImage, bytes);
        } else {
            Log().Warning("Image from " + url +
                          " does not decode as JPEG or PNG; it is not cached");
        }
    };
    if (!reDown) {
        if (downImageIndexList.empty()) {
            keepIfItDecodes();
            SetRandomGameUiIndex();
            SetButtonImg();
            co_return;
        }
        // The next request goes out first, so that checking and saving this image overlaps its
        // round trip. A cache folder that cannot be created still fails here, before it.
        MakeFolderOf(pathToSaveImage);
        SetDownImage();
        keepIfItDecodes();
        co_return;
    }
    keepIfItDecodes();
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
