// The board's selection of nine entries, the slot fill from the cache, the layout into both
// orientation panels and the shuffle.
#include "xpromo/board/board_ads_vesmora.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "xpromo/board/board_limits.h"

namespace xpromo::board {

namespace {

// An index past the end or a null entry becomes an exception naming the panel and its slot count,
// so a scene with too few slots stops the layout instead of being indexed out of bounds.
platform::ImageSlot& SlotAt(const BoardAdsVesmora::SlotArray& slots, std::size_t index,
                            const char* role, std::size_t panel) {
    if (index >= slots.size() || !slots[index]) {
        throw std::out_of_range(std::string(role) + " (small_ImagePanel " + std::to_string(panel) +
                                ") has no active slot " + std::to_string(index) + "; it holds " +
                                std::to_string(slots.size()) + " active slots");
    }
    return *slots[index];
}

}  // namespace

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

// Reorders the pointers in the caller's own vector and returns that same vector, so everyone
// sharing it sees the new order. An empty array comes back untouched, and a null one throws.
std::shared_ptr<BoardAdsVesmora::SlotArray> BoardAdsVesmora::ShuffleArray::ArrayShuffle(
    std::shared_ptr<SlotArray> arr) {
    if (!arr)
        throw std::invalid_argument("ShuffleArray: no array to shuffle");
    SlotArray& a = *arr;
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) {
        // The draw spans the whole array on every step, not only positions from i on.
        const int r = range_(0, n);
        // The source is supplied from outside, so each draw is checked before it is used as an
        // index: with eight slots, only 0 to 7 pass.
        if (r < 0 || r >= n) {
            throw std::out_of_range("ShuffleArray: random position " + std::to_string(r) +
                                    " is outside 0 to " + std::to_string(n - 1));
        }
        // Only pointers move; each slot object keeps its texture and name. With [A, B, C] and
        // draws 2, 2, 0 the array becomes [C, B, A], then [C, A, B], then [B, A, C].
        std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(r)]);
    }
    return arr;
}

// Fills the board from the cached catalogue. The selection has to come before SetButtonImg, which
// reads the chosen keys through SelectedKeyAt; a catalogue that failed to load stops before
// either.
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
    DrawSelection(*selectedGameUiIndex, Random());
}

// Erases one key per draw, so the survivors keep their relative order and the first key stays in
// front for the featured slot. With twelve keys and nine slots it makes three draws, below 12, 11
// and 10; a list that is already short enough uses no random numbers.
void BoardAdsVesmora::DrawSelection(KeyList& keys, platform::RandomSource& random) {
    while (keys.size() > kSlotCount) {
        const int count = static_cast<int>(keys.size());
        const int position = random.Range(1, count);
        // Position 0 would remove the featured entry, and a position equal to the count would
        // erase past the end.
        if (position < 1 || position >= count) {
            throw std::out_of_range("selection: random position " + std::to_string(position) +
                                    " is outside 1 to " + std::to_string(count - 1));
        }
        keys.erase(keys.begin() + position);
    }
}

// Repeats the draw of SetRandomGameUiIndex on copies, so neither the real random sequence nor the
// real key list moves. KeepForSlotFill uses the result to decide which decoded images are worth
// holding.
std::set<std::string> BoardAdsVesmora::ExpectedSelectionPaths() const {
    std::set<std::string> paths;
    // A look-ahead that fails only costs the decodes it would have saved.
    try {
        const std::unique_ptr<platform::RandomSource> lookAhead = Random().Copy();
        if (!lookAhead)
            return paths;
        // Copies the list itself, not the pointer: DrawSelection erases, and the catalogue must
        // stay whole until the real selection.
        KeyList keys = *webViewIndexList;
        DrawSelection(keys, *lookAhead);
        for (std::int32_t key : keys)
            paths.insert(ImagePath(key));
    } catch (const std::exception&) {
        // Drops a half-built set, so a failure means that no decode is kept and the slot fill
        // decodes from the files.
        paths.clear();
    }
    return paths;
}

// From here downImageIndexList holds slot positions, while the full download fills it with
// catalogue keys, hence the clearing first. If slot 3 shows key 17 and its file is missing, the
// list receives 3 and checkImageList maps the path of key 17 to 3.
void BoardAdsVesmora::SetButtonImg() {
    Log().Info("SetButtonImg");
    downImageIndexList.clear();
    checkImageList.clear();
    // Every slot's file is read first and the nine are decoded in one call, which the engine may
    // spread over threads; the log and the slots then follow slot by slot as they always have.
    struct CachedSlot {
        std::int32_t key = 0;
        std::string path;
        std::shared_ptr<platform::Texture> texture;
        std::optional<std::vector<std::uint8_t>> bytes;
        std::string readError;  // why bytes is empty
        bool decoded = false;
        bool kept = false;  // decoded by its download
    };
    std::vector<CachedSlot> slots;
    // A selection shorter than the slots fails at its end, once the slots before it are filled.
    std::exception_ptr pastSelection;
    for (std::size_t n = 0; n < kSlotCount; ++n) {
        CachedSlot slot;
        try {
            slot.key = SelectedKeyAt(n);
        } catch (const std::out_of_range&) {
            // With five selected entries, slots 0 to 4 are still filled and logged; the error for
            // position 5 is thrown after that, before any layout or download.
            pastSelection = std::current_exception();
            break;
        }
        slot.path = ImagePath(slot.key);
        slot.texture = Textures().Create(2, 2);
        slot.bytes = LoadImage(slot.path, slot.readError);
        slots.push_back(std::move(slot));
    }
    // A file that still holds the bytes its download decoded takes that decode: the same bytes
    // decode to the same image.
    for (CachedSlot& slot : slots) {
        const auto kept = keptDecodes.find(slot.path);
        if (slot.bytes && kept != keptDecodes.end() && kept->second.bytes == *slot.bytes) {
            slot.texture = std::move(kept->second.texture);
            slot.decoded = slot.kept = true;
        }
    }
    keptDecodes.clear();
    std::vector<platform::Texture*> textures;
    std::vector<std::span<const std::uint8_t>> images;
    // The spans point into the bytes held by the slots, so those must stay unchanged until
    // LoadImages returns.
    for (const CachedSlot& slot : slots) {
        if (slot.bytes && !slot.kept) {
            textures.push_back(slot.texture.get());
            images.emplace_back(*slot.bytes);
        }
    }
    const std::vector<bool> loaded = Textures().LoadImages(textures, images);
    // The results match the submitted images, not the slots, so they need their own index. If slot
    // 1 has no file and slot 2 took a kept decode, results 0 and 1 belong to slots 0 and 3.
    for (std::size_t s = 0, i = 0; s < slots.size(); ++s) {
        if (slots[s].bytes && !slots[s].kept)
            slots[s].decoded = loaded.at(i++);
    }

    for (std::size_t n = 0; n < slots.size(); ++n) {
        CachedSlot& slot = slots[n];
        const std::string& tempLoad = slot.path;
        Log().Info("tempLoad = " + tempLoad);
        LogImageLoad(tempLoad, slot.bytes.has_value(), slot.readError);
        // A cached file that does not decode (cut short by a power loss, say) counts as missing,
        // so that missing-image mode fetches it again.
        if (slot.bytes && !slot.decoded)
            Log().Warning("Cached image " + ShownPath(tempLoad) +
                          " does not decode; fetching it again");
        if (slot.decoded) {
            loadTexture2DList[static_cast<std::int32_t>(n)] = std::move(slot.texture);
            Log().Info("selectedGameUiIndex = " + std::to_string(n));
        } else {
            downImageIndexList.push_back(static_cast<std::int32_t>(n));
            Log().Info("i = " + std::to_string(n));
            Log().Info("gameUiIndex = " + std::to_string(slot.key));
            Log().Info("tempLoad = " + tempLoad);
            // DownLoadImage finds the slot for a finished file by this path and throws when it is
            // not listed.
            checkImageList[tempLoad] = static_cast<std::int32_t>(n);
        }
    }
    if (pastSelection)
        std::rethrow_exception(pastSelection);
    // SetReDownImage fetches the missing images one by one, and the last to arrive calls
    // SetRawImage, so both branches lead to the layout.
    if (!downImageIndexList.empty()) {
        SetReDownImage();
    } else {
        SetRawImage();
    }
}

// Image 0 goes straight into slot 0 of both orientation panels; image j goes into grid slot j - 1,
// from where GoRandom copies it on in shuffled order.
void BoardAdsVesmora::SetRawImage() {
    auto collect = [this](std::size_t index) {
        return Panel(index).GetComponentsInChildren<platform::ImageSlot>();
    };
    *rawImage = collect(0);
    verticalRawImage = collect(1);
    horizontalRawImage = collect(2);
    auto grid = [this](std::size_t i) -> platform::ImageSlot& {
        return SlotAt(*rawImage, i, PanelRole(0), 0);
    };
    auto portrait = [this](std::size_t i) -> platform::ImageSlot& {
        return SlotAt(verticalRawImage, i, PanelRole(1), 1);
    };
    auto landscape = [this](std::size_t i) -> platform::ImageSlot& {
        return SlotAt(horizontalRawImage, i, PanelRole(2), 2);
    };

    const std::size_t count = loadTexture2DList.size();
    Log().Info("loadText2dCount = " + std::to_string(count));
    for (std::size_t j = 0; j < count; ++j) {
        // The images must be numbered from 0 without gaps: with only 0 and 2 present the count is
        // 2, and looking up 1 throws.
        const auto found = loadTexture2DList.find(static_cast<std::int32_t>(j));
        if (found == loadTexture2DList.end()) {
            throw std::out_of_range("layout: no image for slot " + std::to_string(j));
        }
        if (j == 0) {
            portrait(0).texture = found->second;
            landscape(0).texture = found->second;
        } else {
            Log().Info("rawImage.i - 1 = " + std::to_string(j - 1));
            Log().Info("loadTexture2DList.i = " + std::to_string(j));
            grid(j - 1).texture = found->second;
        }
    }
    // Naming comes before GoRandom because that copies each grid slot's name along with its
    // texture; renaming afterwards would leave the panels with stale names.
    for (std::size_t i = 0; i < kGridSlots; ++i) {
        grid(i).Object().SetName(GridSlotName(i));
    }
    GoRandom();
    CheckScreenMode();
    Invoke("SetStopCoroutines", 1.0);
    isDown = true;
    ReportShown();
}

void BoardAdsVesmora::GoRandom() {
    if (!sa)
        throw std::logic_error("layout: the shuffle is missing (the board has not started)");
    // Shares the vector rather than copying it, so the shuffle shows up in rawImage and the
    // returned pointer can be ignored.
    sa->arrImage = rawImage;
    sa->ArrayShuffle(sa->arrImage);
    const SlotArray& shuffled = *rawImage;
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        const platform::ImageSlot& from = SlotAt(shuffled, i, PanelRole(0), 0);
        // Slot 0 keeps the featured image, so grid position i lands at i + 1, in the same order in
        // both panels. A grid of eight fills slots 1 to 8, so each panel needs nine.
        platform::ImageSlot& portrait = SlotAt(verticalRawImage, i + 1, PanelRole(1), 1);
        portrait.texture = from.texture;
        portrait.Object().SetName(from.Object().Name());
        platform::ImageSlot& landscape = SlotAt(horizontalRawImage, i + 1, PanelRole(2), 2);
        landscape.texture = from.texture;
        landscape.Object().SetName(from.Object().Name());
    }
}

// Translates a slot position into a catalogue key: with keys 0, 2 and 5 selected, position 1 gives
// 2. SetButtonImg catches this out_of_range to detect a short selection, so the exception type
// matters.
std::int32_t BoardAdsVesmora::SelectedKeyAt(std::size_t position) const {
    const KeyList& selected = *selectedGameUiIndex;
    if (position >= selected.size()) {
        throw std::out_of_range("selection position " + std::to_string(position) +
                                " is beyond the " + std::to_string(selected.size()) +
                                " selected entries");
    }
    return selected[position];
}

}  // namespace xpromo::board
