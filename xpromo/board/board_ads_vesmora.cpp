// The board's registry entry, single-instance lookup, lifecycle, public entry points, watchdog
// and the stop of its download routines.
#include "xpromo/board/board_ads_vesmora.h"

#include <stdexcept>
#include <utility>

#include "xpromo/board/board_limits.h"

namespace xpromo::board {

// Only feeds the error texts of Panel. The cases match the positions in small_ImagePanel, and an
// index above 2 gets the general word.
const char* BoardAdsVesmora::PanelRole(std::size_t index) {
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

// Both are static, so one lookup serves every caller. They are weak and do not keep a destroyed
// board alive.
platform::WeakRef<BoardAdsVesmora> BoardAdsVesmora::uniqInstance;
platform::WeakRef<platform::GameObject> BoardAdsVesmora::container;

// The strings are what delayed calls go by: Invoke("CheckActiveTime") and
// Invoke("SetStopCoroutines") must match the names given here. The casts on BtnGameLink pick one
// overload for each entry.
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
        // Reached only by the board's own delayed calls.
        .Operation("CheckVersion", &B::CheckVersion, platform::Access::Private)
        .Operation("CheckCsvDocument", &B::CheckCsvDocument, platform::Access::Private)
        .Operation("CheckActiveTime", &B::CheckActiveTime, platform::Access::Private)
        .Operation("SetStopCoroutines", &B::SetStopCoroutines, platform::Access::Private)
        .Operation("SetActiveLoadImage", &B::SetActiveLoadImage, platform::Access::Private);
}

// Searches only while the cached reference is empty. A board that was merely deactivated after the
// lookup is still returned, although FindFirstActive would no longer find it.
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

void BoardAdsVesmora::SetContentServerBaseUrl(std::string baseUrl) {
    // A trailing slash would double the one the paths start with.
    while (!baseUrl.empty() && baseUrl.back() == '/')
        baseUrl.pop_back();
    ContentServerBaseUrl = std::move(baseUrl);
    visionURL = ContentServerBaseUrl + std::string(kVersionPath);
    csvURL = ContentServerBaseUrl + std::string(kCataloguePath);
}

void BoardAdsVesmora::Start() {
    sa = std::make_unique<ShuffleArray>([this](int minInclusive, int maxExclusive) {
        // Random() is asked at each draw and not once in Start. The lambda captures this, so it
        // must not outlive the board.
        return Random().Range(minInclusive, maxExclusive);
    });
}

// The first call starts the download pass with its failure flag and counter reset. Later calls
// only choose the panel for the current screen.
void BoardAdsVesmora::ShowAds() {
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

void BoardAdsVesmora::CheckScreenMode() {
    const int height = Screen().Height();
    const int width = Screen().Width();
    // A square screen counts as landscape: at 1080 x 1080 the test is false and panel 2 is shown.
    if (height > width) {
        Panel(1).SetActive(true);
        Panel(2).SetActive(false);
    } else {
        Panel(1).SetActive(false);
        Panel(2).SetActive(true);
    }
}

// The slot is identified by the last character of its object name alone: "Slot12" gives 2, not 12,
// so at most ten slots can be told apart. Renaming a slot object changes which link it opens.
void BoardAdsVesmora::BtnGameLink(platform::GameObject& rectTransform) {
    const std::string strName = rectTransform.Name();
    Log().Info("strName = " + strName);
    if (strName.empty()) {
        throw std::invalid_argument("BtnGameLink: the tapped slot has an empty name");
    }
    const std::string_view last = LastCharacter(strName);
    Log().Info("strName.Substring = " + std::string(last));
    // The size is tested first, so last[0] is read only when exactly one byte came back.
    if (last.size() != 1 || last[0] < '0' || last[0] > '9') {
        throw std::invalid_argument("BtnGameLink: slot " + Quoted(strName) +
                                    " does not end in a digit");
    }
    const int num = last[0] - '0';
    Log().Info("num = " + std::to_string(num));
    // The digit is a position in the current selection, not a catalogue key; the key found there
    // leads to the link.
    const std::int32_t key = SelectedKeyAt(static_cast<std::size_t>(num));
    // Reported after the link opened, so the report never delays it.
    if (OpenLink(LinkOf(key)))
        ReportTap(&rectTransform, key);
}

// With no slot to read, this always uses key 0, whatever the selection holds, and reports the tap
// with a null slot.
void BoardAdsVesmora::BtnGameLink() {
    if (OpenLink(LinkOf(0)))
        ReportTap(nullptr, 0);
}

// Returns a reference into the link map, valid only while that entry stays. An unknown key throws,
// so nothing is opened or reported.
const std::string& BoardAdsVesmora::LinkOf(std::int32_t key) const {
    const auto link = webViewUrlLinkList.find(key);
    if (link == webViewUrlLinkList.end()) {
        throw std::out_of_range("BtnGameLink: the catalogue has no link for key " +
                                std::to_string(key));
    }
    return link->second;
}

bool BoardAdsVesmora::OpenLink(const std::string& url) {
    // Read at every tap, so a changed setting applies to the next one. A URL without a scheme is
    // refused whatever the list says.
    const std::string allowed = Settings().GetString(kLinkSchemesKey, kDefaultLinkSchemes);
    const std::string scheme = LinkScheme(url);
    if (scheme.empty() || !LinkSchemeAllowed(scheme, allowed)) {
        Log().Warning("BtnGameLink: not opening " + Quoted(url) + ", its scheme is not one of " +
                      allowed);
        return false;
    }
    Urls().OpenURL(url);
    return true;
}

// Re-arms itself once a second until the pass is down or given up. With kWatchdogTicks at 3, for
// example, calls one to three re-arm and the fourth ends the pass.
void BoardAdsVesmora::CheckActiveTime() {
    if (isDown || givenUp)
        return;
    ++limitCount;
    if (limitCount <= kWatchdogTicks) {
        Invoke("CheckActiveTime", 1.0);
    } else {
        SetStopCoroutines();
        RestoreVersionUnlessSaved();
        Deactivate();
    }
}

// Still runs on a board that has given up: stopping is all that is left to do.
void BoardAdsVesmora::SetStopCoroutines() {
    const std::size_t count = coroutinesList.size();
    // The count is fixed before the loop, and the second test keeps the index in range should
    // stopping a routine shorten the list.
    for (std::size_t i = 0; i < count && i < coroutinesList.size(); ++i) {
        StopRoutine(coroutinesList[i]);
    }
    coroutinesList.clear();
}

bool BoardAdsVesmora::Online() const {
    return Network().Reachability() != platform::NetworkReachability::NotReachable;
}

void BoardAdsVesmora::Deactivate() {
    // Set before the object goes inactive, so code that runs because of the deactivation already
    // sees it.
    givenUp = true;
    keptDecodes.clear();
    Object().SetActive(false);
}

// Unlike the watchdog, which stops the routines at once, this leaves the stop to a call one second
// later.
void BoardAdsVesmora::GiveUp() {
    Invoke("SetStopCoroutines", 1.0);
    Deactivate();
}

bool BoardAdsVesmora::RequestFailed(const platform::HttpResponse& r) {
    // Only 200 passes; a 204 or 304 counts as failed even when neither error flag is set.
    return r.isNetworkError || r.isHttpError || r.status != 200;
}

std::string BoardAdsVesmora::RequestError(const platform::HttpResponse& r) {
    if (!r.error.empty())
        return r.error;
    return platform::HttpStatusText(r.status);
}

platform::GameObject& BoardAdsVesmora::Panel(std::size_t index) const {
    // The range is checked before the entry is read. A list that is too short throws out_of_range
    // and an unset entry invalid_argument, so callers can use the reference unchecked.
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

}  // namespace xpromo::board
