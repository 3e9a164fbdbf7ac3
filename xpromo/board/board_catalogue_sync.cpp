// The board's catalogue synchronisation: the version check, the catalogue download, their
// retries and fall-backs to the cache, and saving a fresh catalogue.
#include "xpromo/board/board_ads_vesmora.h"

#include "xpromo/board/board_limits.h"
#include "xpromo/board/catalogue_rules.h"

namespace xpromo::board {

// Each step of a pass ends by starting the next one. A version reply equal to the stored number
// goes straight to the cached catalogue; a first or different number is stored, then the catalogue
// for it is fetched, checked, written and loaded, and the image downloads follow. The two fetches
// count their failures separately and retry after one second. Once a count passes kMaxAttempts,
// the cache is used if a version is stored, otherwise the board is deactivated. givenUp is tested
// again after each wait, so a late timer or reply cannot restart the pass.
void BoardAdsVesmora::CheckVersion() {
    if (givenUp)
        return;
    Log().Info("CheckVersion");
    CheckActiveTime();
    if (Online()) {
        coroutinesList.push_back(StartRoutine(DownLoadVersion()));
        return;
    }
    VersionAttemptFailed();
}

// Counts offline checks and failed requests alike. With a limit of 3, say, failures 1 to 3 each
// schedule another check and the fourth ends the retries.
void BoardAdsVesmora::VersionAttemptFailed() {
    ++downLoadCount;
    if (downLoadCount <= kMaxAttempts) {
        Invoke("CheckVersion", 1.0);
    } else if (HasStoredVersion()) {
        SetWebView();
    } else {
        Deactivate();
    }
}

platform::Routine BoardAdsVesmora::DownLoadVersion() {
    Log().Info("DownLoadVersion");
    auto request = Http().Get(visionURL);
    const platform::HttpResponse& r = co_await *request;
    if (givenUp)
        co_return;
    if (RequestFailed(r)) {
        Log().Info(RequestError(r));
        VersionAttemptFailed();
        co_return;
    }
    const std::string what = "version reply of " + visionURL + ":";
    if (HasStoredVersion()) {
        const std::int32_t reply = ParseInt32(r.Text(), what);
        const std::int32_t stored = Settings().GetInt(adsVerNameKey);
        Log().Info("downWebViewVersion = " + std::to_string(reply));
        Log().Info("saveWebViewVersion = " + std::to_string(stored));
        if (reply == stored) {
            SetWebView();
        } else {
            // Stored before the catalogue arrives; taken back if the pass falls back to the
            // cache without having saved this version's catalogue.
            versionBeforePass = stored;
            newVersionStored = true;
            // Must come before CheckCsvDocument, because DownCsvDocument reads this setting back
            // to build its address.
            Settings().SetInt(adsVerNameKey, reply);
            CheckCsvDocument();
        }
    } else {
        Log().Info("Stored settings hold no " + std::string(adsVerNameKey));
        const std::int32_t reply = ParseInt32(r.Text(), what);
        // An empty value records that no version was stored before, so taking the new one back
        // deletes the key instead of writing a number.
        versionBeforePass.reset();
        newVersionStored = true;
        Settings().SetInt(adsVerNameKey, reply);
        CheckCsvDocument();
    }
}

// Clearing the flag first makes a second call do nothing. A pass that stored no new version, or
// whose catalogue has been written, leaves the setting alone.
void BoardAdsVesmora::RestoreVersionUnlessSaved() {
    if (!newVersionStored)
        return;
    newVersionStored = false;
    if (versionBeforePass) {
        Settings().SetInt(adsVerNameKey, *versionBeforePass);
    } else {
        Settings().DeleteKey(adsVerNameKey);
    }
}

void BoardAdsVesmora::CheckCsvDocument() {
    if (givenUp)
        return;
    Log().Info("CheckCsvDocument");
    if (Online()) {
        coroutinesList.push_back(StartRoutine(DownCsvDocument()));
        return;
    }
    CsvAttemptFailed();
}

// Has its own counter, so a pass that used up version retries still has the full allowance here.
void BoardAdsVesmora::CsvAttemptFailed() {
    ++csvDownLoadCount;
    if (csvDownLoadCount <= kMaxAttempts) {
        Invoke("CheckCsvDocument", 1.0);
    } else if (HasStoredVersion()) {
        RestoreVersionUnlessSaved();
        SetWebView();
    } else {
        Deactivate();
    }
}

platform::Routine BoardAdsVesmora::DownCsvDocument() {
    Log().Info("DownCsvDocument");
    // A stored version of 7 gives csvURL followed by "_7.csv".
    const std::string linkCsvURL =
        csvURL + "_" + std::to_string(Settings().GetInt(adsVerNameKey)) + ".csv";
    Log().Info("linkCsvURL = " + linkCsvURL);
    auto request = Http().Get(linkCsvURL);
    const platform::HttpResponse& r = co_await *request;
    if (givenUp)
        co_return;
    if (RequestFailed(r)) {
        Log().Info(RequestError(r));
        CsvAttemptFailed();
        co_return;
    }
    const std::string fileName = std::string(webViewCsvName) + ".csv";
    // A body that the read would refuse never replaces the cached catalogue; it counts as a
    // failed request.
    try {
        CheckFreshCatalogue(r.Text(), fileName);
    } catch (const std::exception& e) {
        Log().Info(linkCsvURL + ": " + e.what());
        CsvAttemptFailed();
        co_return;
    }
    const std::filesystem::path path = CacheFolder() / fileName;
    // A folder that cannot be created fails the routine, without the two warnings.
    MakeFolderOf(path.string());
    try {
        Files().WriteAllText(path, r.Text());
    } catch (const std::exception& e) {
        Log().Warning("Failed To Save Image Data to: " + ShownPath(path.string()));
        Log().Warning("Error: " + std::string(e.what()));
        co_return;
    }
    // Only now does the stored version match the file on disk, so from here on
    // RestoreVersionUnlessSaved must leave it in place.
    newVersionStored = false;
    DownLoadWebViewData();
}

void BoardAdsVesmora::DownLoadWebViewData() {
    Log().Info("DownLoadWebViewData");
    LoadCsv();
    if (!isFailLoadCsv)
        CheckWebViewImage();
}

bool BoardAdsVesmora::HasStoredVersion() const {
    return Settings().HasKey(adsVerNameKey);
}

}  // namespace xpromo::board
