#pragma once
// The cross-promotion board: syncs the games catalogue and its images with the content server,
// caches both below the data folder, chooses nine entries and lays them out in a portrait and a
// landscape panel. A tap on a slot opens its entry's link.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/board/board_text.h"
#include "xpromo/board/catalogue_rules.h"
#include "xpromo/platform/component.h"
#include "xpromo/platform/http.h"
#include "xpromo/platform/object.h"
#include "xpromo/platform/ui/ui.h"
#include "xpromo/platform/weak_ref.h"

namespace xpromo::board {

class BoardAdsVesmora : public platform::Component {
public:
    using SlotArray = std::vector<platform::ImageSlot*>;
    using KeyList = std::vector<std::int32_t>;

    // Shuffles an array of slots in place. Every step draws from the whole array, so some orders
    // come out more often than others; the board has always shuffled this way.
    class ShuffleArray {
    public:
        // `range(min, maxExclusive)` is the uniform integer source the shuffle draws from.
        explicit ShuffleArray(std::function<int(int, int)> range);

        ShuffleArray& SetArrImage(std::shared_ptr<SlotArray> arr);
        std::shared_ptr<SlotArray> GetArrImage() const { return arrImage; }
        std::shared_ptr<SlotArray> SetShuffle();

        std::shared_ptr<SlotArray> arrImage;

    private:
        friend class BoardAdsVesmora;
        std::shared_ptr<SlotArray> ArrayShuffle(std::shared_ptr<SlotArray> arr);
        std::function<int(int, int)> range_;
    };

    static void Describe(platform::TypeInfo<BoardAdsVesmora>& t);

    // The single board, or nullptr when the loaded scenes hold no active one.
    static BoardAdsVesmora* Instance();

    void Awake() override;
    void Start() override;
    // Keeps the reports not yet sent in the queue file, for the next pass.
    void OnDestroy() override;

    void ShowAds();
    void HideAds();
    void CheckScreenMode();
    void BtnGameLink(platform::GameObject& rectTransform);
    void BtnGameLink();

    // Scene fields.
    std::vector<platform::GameObject*> small_ImagePanel;
    std::string ContentServerBaseUrl = "http://127.0.0.1";

    // Sets the base address and rebuilds the two endpoint URLs (for hosts that pick the server
    // after the scene has woken).
    void SetContentServerBaseUrl(std::string baseUrl);

    // Read-only views for the command and for tests.
    bool IsFirst() const { return bIsFirst; }
    bool IsDown() const { return isDown; }
    bool IsGivenUp() const { return givenUp; }
    bool IsReDown() const { return isReDown; }
    bool IsFailLoadCsv() const { return isFailLoadCsv; }
    int LimitCount() const { return limitCount; }
    int DownLoadCount() const { return downLoadCount; }
    int CsvDownLoadCount() const { return csvDownLoadCount; }
    int ImageDownLoadCount() const { return imageDownLoadCount; }
    const std::string& VisionUrl() const { return visionURL; }
    const std::string& CsvUrl() const { return csvURL; }
    const KeyList& SelectedGameUiIndex() const { return *selectedGameUiIndex; }
    const KeyList& WebViewIndexList() const { return *webViewIndexList; }
    // True once the selection has become the catalogue's key list itself.
    bool SelectionSharesKeyList() const { return selectedGameUiIndex == webViewIndexList; }
    const KeyList& DownImageIndexList() const { return downImageIndexList; }
    const std::map<std::int32_t, std::string>& WebViewImageLinkList() const {
        return webViewImageLinkList;
    }
    const std::map<std::int32_t, std::string>& WebViewUrlLinkList() const {
        return webViewUrlLinkList;
    }
    const std::map<std::int32_t, std::shared_ptr<platform::Texture>>& LoadTexture2DList() const {
        return loadTexture2DList;
    }
    const std::map<std::string, std::int32_t>& CheckImageList() const { return checkImageList; }
    const std::optional<std::vector<std::string>>& WebViewLinkData() const {
        return webViewLinkData;
    }
    const std::vector<platform::RoutineHandle>& CoroutinesList() const { return coroutinesList; }
    const std::vector<std::string>& ReUrlList() const { return reUrlList; }
    const SlotArray& RawImage() const { return *rawImage; }
    const SlotArray& VerticalRawImage() const { return verticalRawImage; }
    const SlotArray& HorizontalRawImage() const { return horizontalRawImage; }
    // Reports this pass still has to send (or is sending); 0 once they went out or wait in the
    // queue file for the next pass.
    std::size_t ReportsToSend() const { return reportsHeld ? 0 : reportOutbox.size(); }

    static constexpr std::string_view kVersionPath = "/moregames/ver.html";
    static constexpr std::string_view kCataloguePath = "/moregames/adsinfo";
    static constexpr std::string_view kCacheFolderName = "WebViewData";
    // The file below the content server's base address that reports ask for.
    static constexpr std::string_view kReportPath = "/moregames/r.gif";

    // The order of image downloads (board_image_download.cpp).
    struct DownloadTurn;

private:
    // Entry points and their catalogue synchronisation.
    void CheckActiveTime();
    void SetStopCoroutines();
    void CheckVersion();
    platform::Routine DownLoadVersion();
    void CheckCsvDocument();
    platform::Routine DownCsvDocument();
    void DownLoadWebViewData();
    void VersionAttemptFailed();
    void CsvAttemptFailed();

    // Local store.
    void LoadCsv();
    void SaveImage(const std::string& path, std::span<const std::uint8_t> imageBytes);
    // Creates the folder of `path` when it is missing; throws when it cannot.
    void MakeFolderOf(const std::string& path);
    // Reads a cached image without a log line; nullopt, with `error` saying why, when it cannot.
    std::optional<std::vector<std::uint8_t>> LoadImage(const std::string& path, std::string& error);
    // The read's log lines, written in slot order after the slot fill has read every file.
    void LogImageLoad(const std::string& path, bool loaded, const std::string& error);

    // Selection and layout.
    void SetWebView();
    void SetRandomGameUiIndex();
    // Removes random positions of `keys`, never the first, until kSlotCount are left.
    static void DrawSelection(KeyList& keys, platform::RandomSource& random);
    // The cache paths of the entries the selection will pick unless something else draws first;
    // empty when the random source cannot be copied to look ahead.
    std::set<std::string> ExpectedSelectionPaths() const;
    void SetButtonImg();
    void SetRawImage();
    void GoRandom();

    // Image downloads.
    void CheckWebViewImage();
    void SetDownImage();
    void ActiveLoadImage(const std::string& url, const std::string& pathToSaveImage);
    platform::Routine DownLoadImage(std::string url, std::string pathToSaveImage);
    void SetActiveLoadImage();
    void SetReDownImage();
    // Keeps a downloaded image's decode for the slot fill when the selection is expected to pick
    // it, and drops the kept ones it is no longer expected to pick.
    void KeepForSlotFill(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::shared_ptr<platform::Texture> texture);

    // Opt-in reports of what the player saw and tapped, after the board is Shown.
    bool ReportingOn() const;
    // The impression of this pass, behind the reports queued by earlier passes.
    void ReportShown();
    // A tap that opened the link of `key`; `slot` is the tapped slot's object, nullptr for the
    // featured slot's binding without one.
    void ReportTap(const platform::GameObject* slot, std::int32_t key);
    void QueueReport(std::string report);
    // Sends the outbox one report at a time, oldest first.
    platform::Routine SendReports();
    // Fails the report in flight when it is still unanswered after kReportTimeoutSeconds.
    platform::Routine ReportDeadline(std::uint64_t sequence);
    // One info line; the failed report and the rest of the pass's reports wait for the next pass.
    void ReportFailed(const std::string& why);
    void SaveReportQueue();
    std::filesystem::path ReportQueuePath() const;
    std::string ReportUrl(const std::string& report) const;
    // "portrait" or "landscape", as CheckScreenMode decides.
    const char* ActiveOrientation() const;

    bool Online() const;
    bool HasStoredVersion() const;
    // Deactivates the board's scene object and marks the pass as given up: from then on the
    // named operations return at once.
    void Deactivate();
    // Deactivate, with the stop of the routines one second later.
    void GiveUp();
    // The stored version goes back to what it was before this pass when the pass stored a new
    // one and has not saved its catalogue, so that the next pass fetches that catalogue again.
    void RestoreVersionUnlessSaved();
    // Opens a catalogue link when its scheme is one the settings allow and says so; warns
    // otherwise.
    bool OpenLink(const std::string& url);
    // The catalogue's link of `key`; throws std::out_of_range when it has none.
    const std::string& LinkOf(std::int32_t key) const;
    // A final reply other than 200 fails the request as an HTTP error does.
    static bool RequestFailed(const platform::HttpResponse& r);
    static std::string RequestError(const platform::HttpResponse& r);
    platform::GameObject& Panel(std::size_t index) const;
    // What entry `index` of small_ImagePanel is, for messages.
    static const char* PanelRole(std::size_t index);
    std::filesystem::path CacheFolder() const;
    std::string ImagePath(std::int32_t key) const;
    std::int32_t SelectedKeyAt(std::size_t position) const;

    static platform::WeakRef<BoardAdsVesmora> uniqInstance;
    static platform::WeakRef<platform::GameObject> container;

    static constexpr std::string_view adsVerNameKey = "webView_Version";
    // The cached catalogue's name without its ".csv".
    static constexpr std::string_view webViewCsvName =
        kCatalogueFileName.substr(0, kCatalogueFileName.rfind('.'));

    std::string visionURL;
    std::string csvURL;
    std::unique_ptr<ShuffleArray> sa;
    std::shared_ptr<SlotArray> rawImage = std::make_shared<SlotArray>();
    SlotArray verticalRawImage;
    SlotArray horizontalRawImage;
    std::optional<std::vector<std::string>> webViewLinkData;
    std::string reDownURL;
    std::string reDownSavePath;
    bool isFailLoadCsv = false;
    std::int32_t downLoadCount = 0;
    std::int32_t csvDownLoadCount = 0;
    std::int32_t imageDownLoadCount = 0;
    std::int32_t limitCount = 0;
    std::shared_ptr<KeyList> webViewIndexList = std::make_shared<KeyList>();
    // Becomes webViewIndexList itself at the first selection, so removals shorten both.
    std::shared_ptr<KeyList> selectedGameUiIndex = std::make_shared<KeyList>();
    KeyList downImageIndexList;
    std::vector<platform::RoutineHandle> coroutinesList;
    std::vector<std::string> reUrlList;
    std::vector<std::string> reSavePathList;
    std::map<std::int32_t, std::string> webViewImageLinkList;
    std::map<std::int32_t, std::string> webViewUrlLinkList;
    std::map<std::int32_t, std::shared_ptr<platform::Texture>> loadTexture2DList;
    std::map<std::string, std::int32_t> checkImageList;
    // The turn of the image download started last; each download replaces it as it starts.
    std::shared_ptr<DownloadTurn> lastDownloadTurn;
    // A downloaded image's check decode and the bytes it was decoded from.
    struct KeptDecode {
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<platform::Texture> texture;
    };
    // By cache path, at most the expected selection's entries: filled by the full download,
    // emptied by the slot fill, which takes an entry only while its file holds the same bytes,
    // and by a new full download or a give-up.
    std::map<std::string, KeptDecode> keptDecodes;
    bool bIsFirst = true;
    bool isReDown = false;
    bool isDown = false;

    // Our own pass state, beyond the fields above.
    bool givenUp = false;
    bool newVersionStored = false;  // this pass stored a version whose catalogue is not saved
    std::optional<std::int32_t> versionBeforePass;

    // Reports not yet sent, oldest first; while one is in flight it is the first.
    std::deque<std::string> reportOutbox;
    bool reportSending = false;
    bool reportsHeld = false;        // one failed: the pass's reports wait in the queue file
    bool reportQueueOnDisk = false;  // the queue file may hold reports
    platform::RoutineHandle reportSender;
    std::uint64_t reportSequence = 0;  // the request in flight, for its deadline
};

}  // namespace xpromo::board
