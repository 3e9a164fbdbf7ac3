// The board's catalogue synchronisation: the version check, the catalogue download, their
// retries and fall-backs to the cache, and saving a fresh catalogue.
#include "board/board_ads_vesmora.h"

#include "board/board_limits.h"

namespace board {

// Starts one attempt at the version check. When offline it counts as a failed attempt straight
// away, so being offline and a failed request share one retry budget.
void BoardAdsVesmora::CheckVersion() {
    Log().Info("CheckVersion");
    CheckActiveTime();
    if (Online()) {
        coroutinesList.push_back(StartRoutine(DownLoadVersion()));
        return;
    }
    VersionAttemptFailed();
}

// The attempt is counted before the comparison, so counting from zero the first try is followed by
// up to kMaxAttempts retries, one second apart. After that a stored version is enough to go on
// with the cache; without one the object is switched off.
void BoardAdsVesmora::VersionAttemptFailed() {
    ++downLoadCount;
    if (downLoadCount <= kMaxAttempts) {
        Invoke("CheckVersion", 1.0);
    } else if (HasStoredVersion()) {
        SetWebView();
    } else {
        Object().SetActive(false);
    }
}

platform::Routine BoardAdsVesmora::DownLoadVersion() {
    Log().Info("DownLoadVersion");
    auto request = Http().Get(visionURL);
    // The awaited response is held by reference, so `request` stays a local of the coroutine and
    // outlives the suspension.
    const platform::HttpResponse& r = co_await *request;
    if (r.isNetworkError || r.isHttpError) {
        Log().Info(r.error);
        VersionAttemptFailed();
        co_return;
    }
    const std::string what = "version reply of " + visionURL + ":";
    if (HasStoredVersion()) {
        const std::int32_t reply = ParseInt32(r.Text(), what);
        const std::int32_t stored = Settings().GetInt(adsVerNameKey);
        Log().Info("downWebViewVersion = " + std::to_string(reply));
        Log().Info("saveWebViewVersion = " + std::to_string(stored));
        // Any difference triggers a download, not just a higher number: with 7 stored, a reply of
        // 6 fetches the catalogue too.
        if (reply == stored) {
            SetWebView();
        } else {
            // Stored before the catalogue arrives: while the server keeps announcing this
            // version, later starts read whatever catalogue is cached.
            Settings().SetInt(adsVerNameKey, reply);
            CheckCsvDocument();
        }
    } else {
        Log().Info("Stored settings hold no " + std::string(adsVerNameKey));
        const std::int32_t reply = ParseInt32(r.Text(), what);
        // This has to come before CheckCsvDocument, because DownCsvDocument reads the version back
        // from the settings to build its address.
        Settings().SetInt(adsVerNameKey, reply);
        CheckCsvDocument();
    }
}

void BoardAdsVesmora::CheckCsvDocument() {
    Log().Info("CheckCsvDocument");
    if (Online()) {
        coroutinesList.push_back(StartRoutine(DownCsvDocument()));
        return;
    }
    CsvAttemptFailed();
}

// Uses its own counter, so retries spent on the version check don't shorten these. When reached
// through DownLoadVersion the key is already stored, so running out of attempts leads to
// SetWebView.
void BoardAdsVesmora::CsvAttemptFailed() {
    ++csvDownLoadCount;
    if (csvDownLoadCount <= kMaxAttempts) {
        Invoke("CheckCsvDocument", 1.0);
    } else if (HasStoredVersion()) {
        SetWebView();
    } else {
        Object().SetActive(false);
    }
}

platform::Routine BoardAdsVesmora::DownCsvDocument() {
    Log().Info("DownCsvDocument");
    // A stored version of 12 gives csvURL followed by "_12.csv".
    const std::string linkCsvURL =
        csvURL + "_" + std::to_string(Settings().GetInt(adsVerNameKey)) + ".csv";
    Log().Info("linkCsvURL = " + linkCsvURL);
    auto request = Http().Get(linkCsvURL);
    const platform::HttpResponse& r = co_await *request;
    if (r.isNetworkError || r.isHttpError) {
        Log().Info(r.error);
        CsvAttemptFailed();
        co_return;
    }
    const std::filesystem::path path = CacheFolder() / (std::string(webViewCsvName) + ".csv");
    // A folder that cannot be created fails the routine, without the two warnings.
    if (!Files().DirectoryExists(path.parent_path()))
        Files().CreateDirectories(path.parent_path());
    try {
        Files().WriteAllText(path, r.Text());
    } catch (const std::exception& e) {
        Log().Warning("Failed To Save Image Data to: " + ShownPath(path.string()));
        Log().Warning("Error: " + std::string(e.what()));
        co_return;
    }
    DownLoadWebViewData();
}

void BoardAdsVesmora::DownLoadWebViewData() {
    Log().Info("DownLoadWebViewData");
    // LoadCsv reports its outcome through isFailLoadCsv, and the images are checked only when that
    // flag is clear.
    LoadCsv();
    if (!isFailLoadCsv)
        CheckWebViewImage();
}

bool BoardAdsVesmora::HasStoredVersion() const {
    return Settings().HasKey(adsVerNameKey);
}

}  // namespace board
