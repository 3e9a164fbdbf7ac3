/*
 * Keeps a cached catalogue and its images in step with a server's version number, picks nine
 * entries and lays their images out on a portrait and a landscape panel. The first ShowAds starts
 * the chain: a version check, then either the cached catalogue or a new one with its images. Both
 * roads meet in SetRandomGameUiIndex and SetButtonImg, which has missing images fetched before
 * SetRawImage fills the slots. The steps run as routines or delayed Invokes, so
 * downImageIndexList, isReDown and the attempt counters carry the state between them. Awake must
 * have set the URLs and Start the shuffle.
 */
#include "board/board_ads_vesmora.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace board {

namespace {

constexpr int kMaxAttempts = 3;     // retries per counter before falling back or giving up
constexpr int kWatchdogTicks = 10;  // ticks the pass gets before the watchdog ends it
// Positions in a selection: 0 is the lead slot of both panels, 1 to 8 fill the kGridSlots of the
// grid that gets shuffled.
constexpr std::size_t kSlotCount = 9;
constexpr std::size_t kGridSlots = 8;

std::string Str(std::string_view s) {
    return std::string(s);
}

// Text for an error message: quoted, control characters escaped, long texts cut short.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kMax = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMax)
        out += "...";
    out += "\"";
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Splits like the catalogue format wants it: n separators give n + 1 pieces, empty ones
// included.
std::vector<std::string> Split(std::string_view text, char separator) {
    // "a,,b" gives three pieces and an empty text gives one empty piece, so the result has at
    // least one element.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The last UTF-8 character of a non-empty name.
std::string_view LastCharacter(std::string_view name) {
    // The name must not be empty, or size() - 1 wraps round; BtnGameLink checks that first.
    // Continuation bytes have the form 10xxxxxx, so the loop steps back to the byte that starts
    // the character.
    std::size_t at = name.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80)
        --at;
    return name.substr(at);
}

const char* PanelRole(std::size_t index) {
    switch (index) {
        case 0:
            return "source grid";
        case 1:
            return "portrait panel";
        case 2:
            return "landscape panel";
    }
    return "panel";
}

// Turns a panel with too few slots into an error that names the panel. The panel number serves
// that message alone and does not select the array, so the caller has to pass a matching pair.
platform::ImageSlot& SlotAt(const BoardAdsVesmora::SlotArray& slots, std::size_t index,
                            std::size_t panel) {
    if (index >= slots.size() || !slots[index]) {
        throw std::out_of_range(std::string(PanelRole(panel)) + " (small_ImagePanel " +
                                std::to_string(panel) + ") has no active slot " +
                                std::to_string(index) + "; it holds " +
                                std::to_string(slots.size()) + " active slots");
    }
    return *slots[index];
}

}  // namespace

// Accepts surrounding whitespace and one sign, so "+12" followed by a carriage return gives 12. An
// empty text or anything left over after the digits throws invalid_argument; 2147483648 throws
// out_of_range.
std::int32_t ParseInt32(std::string_view text, std::string_view what) {
    std::string_view t = text;
    while (!t.empty() && IsSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsSpace(t.back()))
        t.remove_suffix(1);
    std::string_view number = t;
    // from_chars takes a minus but no plus.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // Without this "+-5" would pass as -5 once the plus is gone.
        if (!number.empty() && number.front() == '-')
            number = {};
    }
    std::int32_t value = 0;
    const char* end = number.data() + number.size();
    auto [ptr, ec] = std::from_chars(number.data(), end, value);
    if (ec == std::errc::result_out_of_range) {
        throw std::out_of_range(Str(what) + " " + Quoted(text) +
                                " is beyond the 32-bit integer range");
    }
    if (number.empty() || ec != std::errc{} || ptr != end) {
        throw std::invalid_argument(Str(what) + " " + Quoted(text) + " is not an integer");
    }
    return value;
}

// Used for log text; the file operations get the original path.
std::string ShownPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// ShuffleArray

BoardAdsVesmora::ShuffleArray::ShuffleArray(std::function<int(int, int)> range)
    : range_(std::move(range)) {}

BoardAdsVesmora::ShuffleArray& BoardAdsVesmora::ShuffleArray::SetArrImage(
    std::shared_ptr<SlotArray> arr) {
    arrImage = std::move(arr);
    return *this;
}

std::shared_ptr<BoardAdsVesmora::SlotArray> BoardAdsVesmora::ShuffleArray::SetShuffle() {
    return ArrayShuffle(arrImage);
}

// Swaps in place and returns the pointer it was given, so other holders of the array see the new
// order too, which GoRandom depends on. The upper bound given to range_ is exclusive, and an empty
// array draws nothing.
std::shared_ptr<BoardAdsVesmora::SlotArray> BoardAdsVesmora::ShuffleArray::ArrayShuffle(
    std::shared_ptr<SlotArray> arr) {
    if (!arr)
        throw std::invalid_argument("ShuffleArray: no array to shuffle");
    SlotArray& a = *arr;
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) {
        // The draw spans the whole array on every step, not only positions from i on.
        const int r = range_(0, n);
        if (r < 0 || r >= n) {
            throw std::out_of_range("ShuffleArray: random position " + std::to_string(r) +
                                    " is outside 0 to " + std::to_string(n - 1));
        }
        std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(r)]);
    }
    return arr;
}

// ---------------------------------------------------------------------------------------------
// Registry, lookup and lifecycle

platform::WeakRef<BoardAdsVesmora> BoardAdsVesmora::uniqInstance;
platform::WeakRef<platform::GameObject> BoardAdsVesmora::container;

// The strings passed to Invoke in this file are names registered here, so renaming an operation
// means changing both places. The casts pick one of the two BtnGameLink overloads, whose address
// would otherwise be ambiguous.
void BoardAdsVesmora::Describe(platform::TypeInfo<BoardAdsVesmora>& t) {
    using B = BoardAdsVesmora;
    t.Name("BoardAdsVesmora")
        .Field("small_ImagePanel", &B::small_ImagePanel)
        .Field("ContentServerBaseUrl", &B::ContentServerBaseUrl)
        .Operation("ShowAds", &B::ShowAds)
        .Operation("HideAds", &B::HideAds)
        .Operation("CheckScreenMode", &B::CheckScreenMode)
        .Operation("BtnGameLink", static_cast<void (B::*)()>(&B::BtnGameLink))
        .Operation("BtnGameLink", static_cast<void (B::*)(platform::GameObject&)>(&B::BtnGameLink))
        .Operation("CheckVersion", &B::CheckVersion)
        .Operation("CheckCsvDocument", &B::CheckCsvDocument)
        .Operation("CheckActiveTime", &B::CheckActiveTime)
        .Operation("SetStopCoroutines", &B::SetStopCoroutines)
        .Operation("SetActiveLoadImage", &B::SetActiveLoadImage);
}

// Gives null when no active board is found, and searches again on the next call. Once found, the
// board is reused without a search for as long as it lives.
BoardAdsVesmora* BoardAdsVesmora::Instance() {
    if (!uniqInstance) {  // never looked up, or that board has been destroyed
        BoardAdsVesmora* found = platform::FindFirstActive<BoardAdsVesmora>();
        if (!found) {
            container.Reset();
            return nullptr;
        }
        container = found->Object().Weak();
        uniqInstance = container->GetComponent<BoardAdsVesmora>()->WeakAs<BoardAdsVesmora>();
    }
    return uniqInstance.Get();
}

void BoardAdsVesmora::Awake() {
    SetContentServerBaseUrl(ContentServerBaseUrl);
}

// Both request addresses are derived here, so a new base address has to come through this method;
// writing the field alone leaves visionURL and csvURL at the old server.
void BoardAdsVesmora::SetContentServerBaseUrl(std::string baseUrl) {
    // A trailing slash would double the one the paths start with.
    while (!baseUrl.empty() && baseUrl.back() == '/')
        baseUrl.pop_back();
    ContentServerBaseUrl = std::move(baseUrl);
    visionURL = ContentServerBaseUrl + Str(kVersionPath);
    csvURL = ContentServerBaseUrl + Str(kCataloguePath);
}

void BoardAdsVesmora::Start() {
    // The lambda asks Random() at each draw and holds this, which works because sa belongs to the
    // board. GoRandom throws if Start has not run.
    sa = std::make_unique<ShuffleArray>([this](int minInclusive, int maxExclusive) {
        return Random().Range(minInclusive, maxExclusive);
    });
}

// ---------------------------------------------------------------------------------------------
// Entry points

void BoardAdsVesmora::ShowAds() {
    // The first call runs the whole pass, whose layout step also picks the panel. Later calls just
    // pick the panel again for the current screen, whether or not the pass has finished.
    if (bIsFirst) {
        bIsFirst = false;
        isFailLoadCsv = false;
        downLoadCount = 0;
        CheckVersion();
    } else {
        CheckScreenMode();
    }
}

void BoardAdsVesmora::HideAds() {
    Panel(1).SetActive(false);
    Panel(2).SetActive(false);
}

// A square screen takes the landscape panel, since portrait needs the height to be strictly
// greater.
void BoardAdsVesmora::CheckScreenMode() {
    const int height = Screen().Height();
    const int width = Screen().Width();
    if (height > width) {
        Panel(1).SetActive(true);
        Panel(2).SetActive(false);
    } else {
        Panel(1).SetActive(false);
        Panel(2).SetActive(true);
    }
}

// Maps a tapped slot to its link through the digit at the end of its name. SetRawImage names the
// slot holding selection position 3 "Button03" and GoRandom moves the name along with the image,
// so the tap yields 3, SelectedKeyAt(3) the catalogue key and the map the link, wherever the
// shuffle put the image.
void BoardAdsVesmora::BtnGameLink(platform::GameObject& rectTransform) {
    const std::string strName = rectTransform.Name();
    Log().Info("strName = " + strName);
    if (strName.empty()) {
        throw std::invalid_argument("BtnGameLink: the tapped slot has an empty name");
    }
    const std::string_view last = LastCharacter(strName);
    Log().Info("strName.Substring = " + Str(last));
    if (last.size() != 1 || last[0] < '0' || last[0] > '9') {
        throw std::invalid_argument("BtnGameLink: slot " + Quoted(strName) +
                                    " does not end in a digit");
    }
    const int num = last[0] - '0';
    Log().Info("num = " + std::to_string(num));
    const std::int32_t key = SelectedKeyAt(static_cast<std::size_t>(num));
    const auto link = webViewUrlLinkList.find(key);
    if (link == webViewUrlLinkList.end()) {
        throw std::out_of_range("BtnGameLink: the catalogue has no link for key " +
                                std::to_string(key));
    }
    Urls().OpenURL(link->second);
}

void BoardAdsVesmora::BtnGameLink() {
    const auto link = webViewUrlLinkList.find(0);
    if (link == webViewUrlLinkList.end()) {
        throw std::out_of_range("BtnGameLink: the catalogue has no link for key 0");
    }
    Urls().OpenURL(link->second);
}

// Bounds the time of a pass. CheckVersion makes the first call, and the method reschedules itself
// until SetRawImage sets isDown. While limitCount is 1 to 10 another call is scheduled; at 11 the
// routines are stopped and the board is switched off.
void BoardAdsVesmora::CheckActiveTime() {
    if (isDown)
        return;
    ++limitCount;
    if (limitCount <= kWatchdogTicks) {
        Invoke("CheckActiveTime", 1.0);
    } else {
        SetStopCoroutines();
        Object().SetActive(false);
    }
}

void BoardAdsVesmora::SetStopCoroutines() {
    const std::size_t count = coroutinesList.size();
    for (std::size_t i = 0; i < count && i < coroutinesList.size(); ++i) {
        StopRoutine(coroutinesList[i]);
    }
    coroutinesList.clear();
}

// ---------------------------------------------------------------------------------------------
// Catalogue synchronisation

void BoardAdsVesmora::CheckVersion() {
    Log().Info("CheckVersion");
    // Started before the network test, so a pass that begins offline is under the watchdog too.
    CheckActiveTime();
    if (Online()) {
        coroutinesList.push_back(StartRoutine(DownLoadVersion()));
        return;
    }
    VersionAttemptFailed();
}

// Shared by being offline and by a failed request. Failures 1 to 3 schedule a retry, so there are
// up to four attempts. After the fourth failure a stored version means the cached catalogue is
// tried, and without one the board is switched off.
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
        // Any difference counts, not just a higher number: with 7 stored, a reply of 6 also
        // fetches the catalogue. The reply is parsed before SetInt, so an unreadable one throws
        // and leaves the stored version as it was.
        if (reply == stored) {
            SetWebView();
        } else {
            // Stored before the catalogue arrives: while the server keeps announcing this
            // version, later starts read whatever catalogue is cached.
            Settings().SetInt(adsVerNameKey, reply);
            CheckCsvDocument();
        }
    } else {
        Log().Info("Stored settings hold no " + Str(adsVerNameKey));
        const std::int32_t reply = ParseInt32(r.Text(), what);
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

// LoadCsv counts on the same csvDownLoadCount, so failed downloads and failed reads of the file
// share one allowance of three retries.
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
    // The version in the name is the stored one, so DownLoadVersion has to save it first: version
    // 7 asks for the address ending in "_7.csv".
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
    const std::filesystem::path path = CacheFolder() / (Str(webViewCsvName) + ".csv");
    // A folder that cannot be created fails the routine, without the two warnings.
    if (!Files().DirectoryExists(path.parent_path()))
        Files().CreateDirectories(path.parent_path());
    try {
        // LoadCsv reads the catalogue back from this file, so a failed write ends the routine here
        // with no retry, and the board is left to the watchdog.
        Files().WriteAllText(path, r.Text());
    } catch (const std::exception& e) {
        Log().Warning("Failed To Save Image Data to: " + ShownPath(path.string()));
        Log().Warning("Error: " + Str(e.what()));
        co_return;
    }
    DownLoadWebViewData();
}

void BoardAdsVesmora::DownLoadWebViewData() {
    Log().Info("DownLoadWebViewData");
    // Reached once a new catalogue has been saved. It goes on to download the image of each
    // catalogue entry, not just of the nine that will be shown.
    LoadCsv();
    if (!isFailLoadCsv)
        CheckWebViewImage();
}

// ---------------------------------------------------------------------------------------------
// Local catalogue and image store

void BoardAdsVesmora::LoadCsv() {
    // Reads the cached catalogue into the key list and the two maps. Callers check isFailLoadCsv
    // for a file that could not be read; a malformed line throws instead, and the containers then
    // keep what was read up to it.
    Log().Info("LoadCsv");
    const std::filesystem::path folder = CacheFolder();
    const std::string fileName = Str(webViewCsvName) + ".csv";
    isFailLoadCsv = false;
    try {
        webViewLinkData = Split(Files().ReadAllText(folder / fileName), '\n');
    } catch (const std::exception& e) {
        isFailLoadCsv = true;
        Log().Warning("Failed To Csv Load Data from: " + ShownPath(folder.string()));
        Log().Warning("Error: " + Str(e.what()));
    }
    // A failed read leaves webViewLinkData as it was. If it held nothing, the catalogue is
    // requested again while retries last; if it still holds an earlier text, the method just
    // returns with the flag set.
    if (!webViewLinkData) {
        Log().Info("webViewCsvName == null");
        ++csvDownLoadCount;
        if (csvDownLoadCount > kMaxAttempts) {
            Invoke("SetStopCoroutines", 1.0);
            Object().SetActive(false);
        } else {
            CheckCsvDocument();
        }
        isFailLoadCsv = true;
    }
    Log().Info(Str("isFailLoadCsv = ") + (isFailLoadCsv ? "True" : "False"));
    if (isFailLoadCsv)
        return;

    // After a selection, selectedGameUiIndex points at this same list, so a reload empties the
    // selection as well and SetRandomGameUiIndex has to run again before SelectedKeyAt is used.
    webViewIndexList->clear();
    webViewImageLinkList.clear();
    webViewUrlLinkList.clear();
    const std::vector<std::string>& lines = *webViewLinkData;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], ',');
        if (fields.size() < 2)
            continue;
        const std::string where = fileName + " line " + std::to_string(i + 1) + ":";
        const std::int32_t key = ParseInt32(fields[1], where + " key");
        // The key list grows before the maps are filled, also when the line then fails.
        webViewIndexList->push_back(key);
        auto tooFew = [&] {
            return std::invalid_argument(where + " has " + std::to_string(fields.size()) +
                                         " fields, at least 4 are needed (name, key, image, link)");
        };
        if (fields.size() < 3)
            throw tooFew();
        if (!webViewImageLinkList.emplace(key, fields[2]).second) {
            throw std::invalid_argument(where + " key " + std::to_string(key) + " is repeated");
        }
        if (fields.size() < 4)
            throw tooFew();
        // Lines end in CR LF and the CR stays on the fourth field; the file's last line has none.
        std::string link = fields[3];
        if (i + 1 < lines.size()) {
            if (link.empty()) {
                throw std::invalid_argument(where + " the link field is empty");
            }
            link.pop_back();
        }
        webViewUrlLinkList.emplace(key, link);
        Log().Info("webViewImageLink = " + fields[2]);
        Log().Info("webViewUrlLink = " + link);
    }
    Log().Info("webViewIndexList.Count = " + std::to_string(webViewIndexList->size()));
}

// A failed write is logged and not passed on. The pass continues, and SetButtonImg later fetches
// the image again if its entry is selected and no file can be read.
void BoardAdsVesmora::SaveImage(const std::string& path, std::span<const std::uint8_t> imageBytes) {
    const std::filesystem::path target(path);
    // A folder that cannot be created fails the caller, without the two warnings.
    if (!Files().DirectoryExists(target.parent_path())) {
        Files().CreateDirectories(target.parent_path());
    }
    try {
        Files().WriteAllBytes(target, imageBytes);
    } catch (const std::exception& e) {
        Log().Warning("Failed To Save Image Data to: " + ShownPath(path));
        Log().Warning("Error: " + Str(e.what()));
    }
}

std::optional<std::vector<std::uint8_t>> BoardAdsVesmora::LoadImage(const std::string& path) {
    try {
        std::vector<std::uint8_t> bytes = Files().ReadAllBytes(path);
        Log().Info("Loaded Data from: " + ShownPath(path));
        return bytes;
    } catch (const std::exception& e) {
        Log().Warning("Failed To Load Data from: " + ShownPath(path));
        Log().Warning("Error: " + Str(e.what()));
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Selection, slot fill and layout

void BoardAdsVesmora::SetWebView() {
    LoadCsv();
    if (isFailLoadCsv)
        return;
    SetRandomGameUiIndex();
    SetButtonImg();
}

void BoardAdsVesmora::SetRandomGameUiIndex() {
    // The same list, not a copy: removals shorten the catalogue's key list too.
    selectedGameUiIndex = webViewIndexList;
    KeyList& keys = *selectedGameUiIndex;
    // With 12 keys it draws from 1 to 11, 1 to 10 and 1 to 9, then stops at nine. The lower bound
    // is 1, so the first catalogue entry stays and keeps selection position 0, and the others keep
    // their order. Fewer than nine keys pass through unchanged, and SetButtonImg then throws at
    // the first position without one.
    while (keys.size() > kSlotCount) {
        const int count = static_cast<int>(keys.size());
        const int position = Random().Range(1, count);
        if (position < 1 || position >= count) {
            throw std::out_of_range("selection: random position " + std::to_string(position) +
                                    " is outside 1 to " + std::to_string(count - 1));
        }
        keys.erase(keys.begin() + position);
    }
}

void BoardAdsVesmora::SetButtonImg() {
    Log().Info("SetButtonImg");
    // From here on downImageIndexList holds slot positions; during the catalogue download it held
    // keys. If position 3 has key 5 and its file cannot be read, the list gets 3 and
    // checkImageList maps the path of 5.jpg to 3.
    downImageIndexList.clear();
    checkImageList.clear();
    for (std::size_t n = 0; n < kSlotCount; ++n) {
        const std::int32_t key = SelectedKeyAt(n);
        const std::string tempLoad = ImagePath(key);
        Log().Info("tempLoad = " + tempLoad);
        if (auto bytes = LoadImage(tempLoad)) {
            auto texture = Textures().Create(2, 2);
            texture->LoadImage(*bytes);  // a failed decode leaves the texture as the engine has it
            loadTexture2DList[static_cast<std::int32_t>(n)] = std::move(texture);
            Log().Info("selectedGameUiIndex = " + std::to_string(n));
        } else {
            downImageIndexList.push_back(static_cast<std::int32_t>(n));
            Log().Info("i = " + std::to_string(n));
            Log().Info("gameUiIndex = " + std::to_string(key));
            Log().Info("tempLoad = " + tempLoad);
            checkImageList[tempLoad] = static_cast<std::int32_t>(n);
        }
    }
    if (!downImageIndexList.empty()) {
        SetReDownImage();
    } else {
        SetRawImage();
    }
}

void BoardAdsVesmora::SetRawImage() {
    auto collect = [this](std::size_t index) {
        return Panel(index).GetComponentsInChildren<platform::ImageSlot>();
    };
    *rawImage = collect(0);
    verticalRawImage = collect(1);
    horizontalRawImage = collect(2);

    const std::size_t count = loadTexture2DList.size();
    Log().Info("loadText2dCount = " + std::to_string(count));
    // Position 0 goes to the lead slot of both panels, position j to grid slot j - 1, so the image
    // of position 3 lands in slot 2 of the grid. A gap in the numbers throws.
    for (std::size_t j = 0; j < count; ++j) {
        const auto found = loadTexture2DList.find(static_cast<std::int32_t>(j));
        if (found == loadTexture2DList.end()) {
            throw std::out_of_range("layout: no image for slot " + std::to_string(j));
        }
        if (j == 0) {
            SlotAt(verticalRawImage, 0, 1).texture = found->second;
            SlotAt(horizontalRawImage, 0, 2).texture = found->second;
        } else {
            Log().Info("rawImage.i - 1 = " + std::to_string(j - 1));
            Log().Info("loadTexture2DList.i = " + std::to_string(j));
            SlotAt(*rawImage, j - 1, 0).texture = found->second;
        }
    }
    // Named before the shuffle, so "Button03" sits on the slot with selection position 3;
    // BtnGameLink reads that digit back.
    for (std::size_t i = 0; i < kGridSlots; ++i) {
        SlotAt(*rawImage, i, 0).Object().SetName("Button0" + std::to_string(i + 1));
    }
    GoRandom();
    CheckScreenMode();
    // Delayed, because this method can be running inside DownLoadImage, which is itself among the
    // routines to be stopped.
    Invoke("SetStopCoroutines", 1.0);
    // Set last: if the layout throws, isDown stays false and the watchdog can still end the pass.
    isDown = true;
}

void BoardAdsVesmora::GoRandom() {
    if (!sa)
        throw std::logic_error("layout: the shuffle is missing (the board has not started)");
    sa->arrImage = rawImage;
    sa->ArrayShuffle(sa->arrImage);
    const SlotArray& shuffled = *rawImage;
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        const platform::ImageSlot& from = SlotAt(shuffled, i, 0);
        // Slot 0 of each panel is the lead and stays out of the shuffle, hence i + 1. Both panels
        // need one slot more than the grid has, and both get the same order, so turning the screen
        // keeps the arrangement.
        platform::ImageSlot& portrait = SlotAt(verticalRawImage, i + 1, 1);
        portrait.texture = from.texture;
        portrait.Object().SetName(from.Object().Name());
        platform::ImageSlot& landscape = SlotAt(horizontalRawImage, i + 1, 2);
        landscape.texture = from.texture;
        landscape.Object().SetName(from.Object().Name());
    }
}

// ---------------------------------------------------------------------------------------------
// Image downloads

void BoardAdsVesmora::CheckWebViewImage() {
    Log().Info("CheckWebViewImage");
    // Queues 0 to count - 1 as keys, so the catalogue's keys must run without gaps: keys 0, 1 and
    // 5 queue 0, 1 and 2, and SetDownImage throws at 2.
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
    // Takes one key off the queue and starts one download; DownLoadImage calls back here after
    // saving, so the images arrive one after another.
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
    // Offline, the two modes wait differently. For a missing image the address is already in
    // reDownURL, and the fourth offline try gives up. For a catalogue image the pair is queued for
    // SetActiveLoadImage and no try is counted, so the watchdog sets the limit.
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

// The strings are taken by value because the routine outlives the call: the path SetDownImage
// hands on is a temporary, and a reference to it would dangle after the first suspension.
platform::Routine BoardAdsVesmora::DownLoadImage(std::string url, std::string pathToSaveImage) {
    auto request = Http().Get(url);
    const platform::HttpResponse& r = co_await *request;
    if (r.isNetworkError || r.isHttpError) {
        Log().Info(r.error);
        // The pass ends here: nothing further is fetched or laid out on a board that gave up.
        GiveUp();
        co_return;
    }
    // The mode this download belongs to; the slot fill below may switch to missing-image mode.
    const bool reDown = isReDown;
    const std::span<const std::uint8_t> bytes = r.Bytes();
    SaveImage(pathToSaveImage, bytes);
    if (!reDown) {
        if (!downImageIndexList.empty()) {
            SetDownImage();
        } else {
            SetRandomGameUiIndex();
            SetButtonImg();
        }
        co_return;
    }
    // The path leads back to the slot, which works because ImagePath builds the same text for the
    // same key here and in SetButtonImg.
    const auto slot = checkImageList.find(pathToSaveImage);
    if (slot == checkImageList.end()) {
        throw std::out_of_range("missing-image download: no slot waits for " + pathToSaveImage);
    }
    auto texture = Textures().Create(2, 2);
    texture->LoadImage(bytes);
    loadTexture2DList[slot->second] = std::move(texture);
    Log().Info("selectedGameUiIndex = " + std::to_string(slot->second));
    // The slot leaves the list only after its image has arrived; SetReDownImage reads the front
    // without taking it.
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
    // Switches ActiveLoadImage, SetActiveLoadImage and DownLoadImage to missing-image mode, so it
    // has to be set before the ActiveLoadImage call below.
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

// ---------------------------------------------------------------------------------------------
// Helpers

bool BoardAdsVesmora::Online() const {
    return Network().Reachability() != platform::NetworkReachability::NotReachable;
}

bool BoardAdsVesmora::HasStoredVersion() const {
    return Settings().HasKey(adsVerNameKey);
}

// Switches the board off at once and stops the routines later, since DownLoadImage calls this from
// inside one of them.
void BoardAdsVesmora::GiveUp() {
    Invoke("SetStopCoroutines", 1.0);
    Object().SetActive(false);
}

// Entry 0 is the source grid, 1 the portrait and 2 the landscape panel. A short list or an unset
// entry throws with the role in the message, so callers can use the reference without a check.
platform::GameObject& BoardAdsVesmora::Panel(std::size_t index) const {
    if (index >= small_ImagePanel.size()) {
        throw std::out_of_range("small_ImagePanel has no entry " + std::to_string(index) + " (" +
                                PanelRole(index) + "); it holds " +
                                std::to_string(small_ImagePanel.size()) + " entries");
    }
    platform::GameObject* panel = small_ImagePanel[index];
    if (!panel) {
        throw std::invalid_argument("small_ImagePanel entry " + std::to_string(index) + " (" +
                                    PanelRole(index) + ") is not set");
    }
    return *panel;
}

std::filesystem::path BoardAdsVesmora::CacheFolder() const {
    return Files().DataFolder() / kCacheFolderName;
}

std::string BoardAdsVesmora::ImagePath(std::int32_t key) const {
    return (CacheFolder() / (std::to_string(key) + ".jpg")).string();
}

// The position counts within the selection, not the catalogue. Slots use 0 to 8; a tapped name
// ending in 9 is beyond nine entries and throws.
std::int32_t BoardAdsVesmora::SelectedKeyAt(std::size_t position) const {
    const KeyList& selected = *selectedGameUiIndex;
    if (position >= selected.size()) {
        throw std::out_of_range("selection position " + std::to_string(position) +
                                " is beyond the " + std::to_string(selected.size()) +
                                " selected entries");
    }
    return selected[position];
}

}  // namespace board
