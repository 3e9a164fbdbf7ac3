// Game names for `xpromo stats --catalogue`, from catalogue files.
#include "app/stats/game_names.h"

#include <regex>
#include <stdexcept>

#include "app/common/bounded_file.h"
#include "app/content/catalogue_check.h"
#include "xpromo/board/board_text.h"

namespace xpromo::app {

GameNames::GameNames(const std::vector<std::filesystem::path>& catalogues) {
    static const std::regex kVersioned("adsinfo_(-?[0-9]+)\\.csv");
    for (const std::filesystem::path& file : catalogues) {
        given_ = true;
        const CatalogueReport report = CheckCatalogue(ReadBoundedFile(file, MaxContentBytes()));
        std::map<std::int32_t, std::string>* names = &anyVersion_;
        std::smatch m;
        const std::string base = file.filename().string();
        if (std::regex_match(base, m, kVersioned)) {
            try {
                names = &byVersion_[board::ParseInt32(m[1].str(), "the catalogue's version")];
            } catch (const std::exception&) {
                // A number out of range names no version; the names apply to all.
            }
        }
        // Entries are read even from a catalogue with problems: names are all we want.
        for (const CatalogueEntry& e : report.entries)
            names->emplace(e.key, e.name);
    }
}

std::optional<std::string> GameNames::Name(std::int32_t version, std::int32_t key) const {
    if (auto v = byVersion_.find(version); v != byVersion_.end()) {
        if (auto n = v->second.find(key); n != v->second.end())
            return n->second;
        return std::nullopt;
    }
    if (auto n = anyVersion_.find(key); n != anyVersion_.end())
        return n->second;
    return std::nullopt;
}

}  // namespace xpromo::app
