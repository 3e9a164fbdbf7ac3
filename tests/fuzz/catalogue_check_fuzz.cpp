// Any bytes into the catalogue checker: it must never throw or crash, and what it reports must
// hang together (lines inside the file, and a clean report only for a catalogue the board can
// lay out).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "app/content/catalogue_check.h"

namespace xpromo {
namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace
}  // namespace xpromo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xpromo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const app::CatalogueReport report = app::CheckCatalogue(text);

    // Line feeds + 1 lines; a problem or entry names one of them (0: the whole file).
    std::size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    int previousEntry = 0;
    for (const app::CatalogueEntry& entry : report.entries) {
        // Line 1 is the header; entries come in file order.
        Require(entry.line >= 2 && static_cast<std::size_t>(entry.line) <= lines);
        Require(entry.line > previousEntry);
        previousEntry = entry.line;
    }
    for (const app::CatalogueProblem& problem : report.problems) {
        Require(problem.line >= 0 && static_cast<std::size_t>(problem.line) <= lines);
        Require(!problem.message.empty());
    }

    if (report.Ok()) {
        // Clean means the board's rules hold: keys 0 to N-1, key 0 first, at least nine.
        Require(report.entries.size() >= 9);
        Require(report.entries.front().key == 0);
        std::set<int> keys;
        for (const app::CatalogueEntry& entry : report.entries) {
            Require(keys.insert(entry.key).second);
            Require(!entry.link.empty());
        }
        Require(*keys.begin() == 0 &&
                *keys.rbegin() == static_cast<int>(report.entries.size()) - 1);
    }
    return 0;
}
