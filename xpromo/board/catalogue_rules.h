#pragma once
// The rules a catalogue's data lines follow, one check for the cached and the fresh catalogue.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xpromo::board {

// The cached catalogue's file name in the board's cache folder.
inline constexpr std::string_view kCatalogueFileName = "webViewLinkData.csv";

// Fields a data line needs: name, key, image, link.
inline constexpr std::size_t kCatalogueFields = 4;

// Where a rule is checked, for the message: "webViewLinkData.csv line 7:".
std::string CatalogueWhere(std::string_view fileName, std::size_t lineIndex);

// The number of data lines of a catalogue split at line feeds: lines after the header with two
// fields or more. Throws std::invalid_argument when there are more than kMaxCatalogueEntries.
std::size_t CountCatalogueEntries(const std::vector<std::string_view>& lines,
                                  std::string_view fileName);

// Field 1 of a data line as a key of a catalogue of `entries` entries: an integer from 0 to
// entries - 1. Throws std::invalid_argument or std::out_of_range.
std::int32_t CatalogueKey(std::string_view field, std::size_t entries, const std::string& where);

// Throws std::invalid_argument when a data line has fewer than `needed` of its 4 fields.
void NeedCatalogueFields(std::size_t fields, std::size_t needed, const std::string& where);

// Field 3 as the link a tap opens: without its last character (the CR of the line's CR LF)
// unless the line is the file's last. Throws std::invalid_argument for an empty field on a line
// that is not the last.
std::string_view CatalogueLink(std::string_view field, bool lastLine, const std::string& where);

// The scheme of a link ("market" of "market://details?id=x"), lower case; empty when the link
// does not start with one.
std::string LinkScheme(std::string_view link);

// Whether `scheme` (lower case) is one of `allowed`, a comma-separated list as the setting
// kLinkSchemesKey holds it (spaces around a name and its case do not matter).
bool LinkSchemeAllowed(std::string_view scheme, std::string_view allowed);

// Checks a downloaded catalogue with the read's rules before it may replace the cached one,
// and that it holds at least nine entries, keyed 0 to N-1 without repeats. Throws
// std::invalid_argument (or std::out_of_range) naming the first problem.
void CheckFreshCatalogue(std::string_view text, std::string_view fileName);

}  // namespace xpromo::board
