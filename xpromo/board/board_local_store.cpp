// The board's local store: the cache folder, reading and parsing the cached catalogue, and
// saving and loading image files.
#include "xpromo/board/board_ads_vesmora.h"

#include <stdexcept>

#include "xpromo/board/board_limits.h"
#include "xpromo/board/catalogue_rules.h"
#include "xpromo/platform/http.h"

namespace xpromo::board {

void BoardAdsVesmora::LoadCsv() {
    Log().Info("LoadCsv");
    const std::filesystem::path folder = CacheFolder();
    const std::string fileName = std::string(webViewCsvName) + ".csv";
    isFailLoadCsv = false;
    try {
        // Not a regular file, or more than a download may bring: read as missing.
        const std::string text = Files().ReadAllText(folder / fileName, platform::kMaxBodyBytes);
        std::vector<std::string> lines;
        for (std::string_view line : SplitViews(text, '\n'))
            lines.emplace_back(line);
        webViewLinkData = std::move(lines);
    } catch (const std::exception& e) {
        isFailLoadCsv = true;
        Log().Warning("Failed To Csv Load Data from: " + ShownPath(folder.string()));
        Log().Warning("Error: " + std::string(e.what()));
    }
    if (!webViewLinkData) {
        Log().Info("webViewCsvName == null");
        ++csvDownLoadCount;
        if (csvDownLoadCount > kMaxAttempts) {
            GiveUp();
        } else {
            CheckCsvDocument();
        }
        isFailLoadCsv = true;
    }
    Log().Info(std::string("isFailLoadCsv = ") + (isFailLoadCsv ? "True" : "False"));
    if (isFailLoadCsv)
        return;

    webViewIndexList->clear();
    webViewImageLinkList.clear();
    webViewUrlLinkList.clear();
    const std::vector<std::string>& lines = *webViewLinkData;
    const std::size_t entries =
        CountCatalogueEntries(std::vector<std::string_view>(lines.begin(), lines.end()), fileName);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = SplitViews(lines[i], ',');
        if (fields.size() < 2)
            continue;
        const std::string where = CatalogueWhere(fileName, i);
        const std::int32_t key = CatalogueKey(fields[1], entries, where);
        // The key list grows before the maps are filled, also when the line then fails.
        webViewIndexList->push_back(key);
        NeedCatalogueFields(fields.size(), 3, where);
        if (!webViewImageLinkList.emplace(key, fields[2]).second) {
            throw std::invalid_argument(where + " key " + std::to_string(key) + " is repeated");
        }
        NeedCatalogueFields(fields.size(), 4, where);
        // Lines end in CR LF and the CR stays on the fourth field; the file's last line has none.
        const std::string link(CatalogueLink(fields[3], i + 1 == lines.size(), where));
        webViewUrlLinkList.emplace(key, link);
        Log().Info("webViewImageLink = " + std::string(fields[2]));
        Log().Info("webViewUrlLink = " + link);
    }
    Log().Info("webViewIndexList.Count = " + std::to_string(webViewIndexList->size()));
}

void BoardAdsVesmora::MakeFolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!Files().DirectoryExists(folder))
        Files().CreateDirectories(folder);
}

void BoardAdsVesmora::SaveImage(const std::string& path, std::span<const std::uint8_t> imageBytes) {
    const std::filesystem::path target(path);
    // A folder that cannot be created fails the caller, without the two warnings.
    MakeFolderOf(path);
    try {
        // Unflushed: a file broken by a power cut does not decode, counts as missing and is
        // fetched again, so the download need not wait for the disk.
        Files().WriteAllBytesUnflushed(target, imageBytes);
    } catch (const std::exception& e) {
        Log().Warning("Failed To Save Image Data to: " + ShownPath(path));
        Log().Warning("Error: " + std::string(e.what()));
    }
}

std::optional<std::vector<std::uint8_t>> BoardAdsVesmora::LoadImage(const std::string& path,
                                                                    std::string& error) {
    try {
        // Not a regular file, or more than a download may bring: read as missing.
        return Files().ReadAllBytes(path, platform::kMaxBodyBytes);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

void BoardAdsVesmora::LogImageLoad(const std::string& path, bool loaded, const std::string& error) {
    if (loaded) {
        Log().Info("Loaded Data from: " + ShownPath(path));
    } else {
        Log().Warning("Failed To Load Data from: " + ShownPath(path));
        Log().Warning("Error: " + error);
    }
}

std::filesystem::path BoardAdsVesmora::CacheFolder() const {
    return Files().DataFolder() / kCacheFolderName;
}

std::string BoardAdsVesmora::ImagePath(std::int32_t key) const {
    return (CacheFolder() / (std::to_string(key) + ".jpg")).string();
}

}  // namespace xpromo::board
