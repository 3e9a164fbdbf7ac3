#pragma once
// Checks a catalogue file against every rule the board relies on when it reads one.
#include <string>
#include <string_view>
#include <vector>

namespace xpromo::app {

inline constexpr std::string_view kDefaultCatalogueBase = "http://127.0.0.1";

// Stands for the content server's base address in a source catalogue's URLs.
inline constexpr std::string_view kBasePlaceholder = "{{base}}";

// `text` with every kBasePlaceholder replaced by `base`.
std::string FilledIn(std::string_view text, std::string_view base);

// The link schemes the board opens unless its `board.link_schemes` setting says otherwise:
// board::kDefaultLinkSchemes as a list.
std::vector<std::string> DefaultLinkSchemes();

// What the board will accept besides the file format.
struct CatalogueRules {
    // A source catalogue may hold "{{base}}" (serve and publish fill it in); a published one
    // may not, since a static host serves the file as it is.
    bool placeholderAllowed = true;
    std::vector<std::string> linkSchemes = DefaultLinkSchemes();
};

struct CatalogueProblem {
    int line = 0;  // 1-based line of the file; 0 for a problem of the whole file
    std::string message;
    bool operator==(const CatalogueProblem&) const = default;
};

// A data line as the board reads it, with "{{base}}" already replaced.
struct CatalogueEntry {
    int line = 0;  // 1-based line of the file
    int key = 0;
    std::string name;  // the game's name, the first field
    std::string imageUrl;
    std::string link;  // trimmed the way the board trims it
    bool operator==(const CatalogueEntry&) const = default;
};

struct CatalogueReport {
    // Problems of single lines in file order, then those of the whole file.
    std::vector<CatalogueProblem> problems;
    // Every data line the board could read, in file order (also when there are problems).
    std::vector<CatalogueEntry> entries;
    bool Ok() const { return problems.empty(); }
};

// `text` is the file's bytes as read. "{{base}}" in URLs stands for `base`, as the content
// server replaces it, when the rules allow it. Never throws on any input.
CatalogueReport CheckCatalogue(std::string_view text, std::string_view base = kDefaultCatalogueBase,
                               const CatalogueRules& rules = {});

}  // namespace xpromo::app
