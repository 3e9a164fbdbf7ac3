// The rules a catalogue's data lines follow, one check for the cached and the fresh catalogue.
#include "xpromo/board/catalogue_rules.h"

#include <set>
#include <stdexcept>

#include "xpromo/board/board_limits.h"
#include "xpromo/board/board_text.h"

namespace xpromo::board {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kFields = kCatalogueFields;

// Changes ASCII letters only; other bytes, UTF-8 ones included, pass through as they are.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string CatalogueWhere(std::string_view fileName, std::size_t lineIndex) {
    return std::string(fileName) + " line " + std::to_string(lineIndex + 1) + ":";
}

std::size_t CountCatalogueEntries(const std::vector<std::string_view>& lines,
                                  std::string_view fileName) {
    std::size_t entries = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A comma means at least two fields, the same test by which the loops over the data lines
        // skip a line. The count and the lines whose keys are checked must agree, because the
        // count bounds the keys.
        if (lines[i].find(',') == std::string_view::npos)
            continue;
        // Stops at the first entry over the limit instead of counting the rest.
        if (++entries > kMaxCatalogueEntries) {
            throw std::invalid_argument(CatalogueWhere(fileName, i) +
                                        " the catalogue holds more than " +
                                        std::to_string(kMaxCatalogueEntries) + " entries");
        }
    }
    return entries;
}

std::int32_t CatalogueKey(std::string_view field, std::size_t entries, const std::string& where) {
    const std::int32_t key = ParseInt32(field, where + " key");
    // With 9 entries, key 8 passes and key 9 throws. Together with the callers' refusal of
    // repeats, this means N entries hold each key from 0 to N-1 once.
    if (key < 0 || static_cast<std::size_t>(key) >= entries) {
        throw std::out_of_range(where + " key " + std::to_string(key) + " is outside 0 to " +
                                std::to_string(static_cast<long long>(entries) - 1) +
                                ", the keys of a catalogue of " + std::to_string(entries) +
                                " entries");
    }
    return key;
}

void NeedCatalogueFields(std::size_t fields, std::size_t needed, const std::string& where) {
    // `needed` may be below 4 so that callers can check in steps; the message names the full four
    // either way.
    if (fields < needed) {
        throw std::invalid_argument(where + " has " + std::to_string(fields) +
                                    " fields, at least 4 are needed (name, key, image, link)");
    }
}

std::string_view CatalogueLink(std::string_view field, bool lastLine, const std::string& where) {
    // Returned whole, even when empty. If the file ends in a line feed, the split leaves an empty
    // last piece, so the final data line is not the last one here and takes the path below.
    if (lastLine)
        return field;
    if (field.empty())
        throw std::invalid_argument(where + " the link field is empty");
    return WithoutLastCharacter(field);
}

std::string LinkScheme(std::string_view link) {
    const std::size_t colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme = Lower(link.substr(0, colon));
    for (char c : scheme) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok)
            return {};
    }
    return scheme;
}

// Only the list's entries are lowered, so `scheme` must come in lower case, as LinkScheme returns
// it. Blank entries are skipped, which keeps an empty scheme from matching a list like
// "http,,https".
bool LinkSchemeAllowed(std::string_view scheme, std::string_view allowed) {
    for (std::string_view entry : SplitViews(allowed, ',')) {
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        if (!entry.empty() && Lower(entry) == scheme)
            return true;
    }
    return false;
}

void CheckFreshCatalogue(std::string_view text, std::string_view fileName) {
    // Narrows only this function's view; the caller's text keeps its mark.
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());
    const std::vector<std::string_view> lines = SplitViews(text, '\n');
    // Counted before any key is looked at, since the total is the upper bound for every key.
    const std::size_t entries = CountCatalogueEntries(lines, fileName);
    if (entries < kSlotCount) {
        throw std::invalid_argument(std::string(fileName) + ": " + std::to_string(entries) +
                                    " entries, the board needs at least " +
                                    std::to_string(kSlotCount));
    }
    std::set<std::int32_t> keys;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = SplitViews(lines[i], ',');
        if (fields.size() < 2)
            continue;
        const std::string where = CatalogueWhere(fileName, i);
        // The read's steps, in its order.
        const std::int32_t key = CatalogueKey(fields[1], entries, where);
        // Three fields are asked for before the repeat test and four after it, the order LoadCsv
        // uses. A three-field line with a repeated key is therefore reported as repeated, not as
        // short.
        NeedCatalogueFields(fields.size(), kFields - 1, where);
        if (!keys.insert(key).second)
            throw std::invalid_argument(where + " key " + std::to_string(key) + " is repeated");
        NeedCatalogueFields(fields.size(), kFields, where);
        // Called for its exception alone; the link itself is not needed here.
        CatalogueLink(fields[3], i + 1 == lines.size(), where);
    }
}

}  // namespace xpromo::board
