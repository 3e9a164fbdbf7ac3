// Checks a catalogue file against every rule the board relies on when it reads one.
#include "app/content/catalogue_check.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "app/common/catalogue_urls.h"
#include "xpromo/board/board_limits.h"
#include "xpromo/board/board_text.h"
#include "xpromo/board/catalogue_rules.h"

namespace xpromo::app {
namespace {

// Turns a catalogue's text into a list of problems and a list of resolved entries. CheckCatalogue
// runs one Checker: it splits the text into lines, counts the entries, checks each line in order,
// and then judges the keys against the whole file. Many rules are tested by calling the board's
// own functions and turning their exceptions into messages. Line problems collect in `report_` and
// file-wide ones in `whole_`, which Finish appends last.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kMissingRangesShown = 10;
constexpr std::size_t kQuotedBytes = 80;  // URLs are long; show most of one

std::string Quote(std::string_view value) {
    return board::Quoted(value, kQuotedBytes);
}

// The board's rules name the file and line; the checker's messages say "line N:" instead.
std::string WithoutWhere(std::string_view message, const std::string& where) {
    if (message.substr(0, where.size() + 1) == where + " ")
        message.remove_prefix(where.size() + 1);
    return std::string(message);
}

// Takes a 0-based index, while DataLine and the problems carry 1-based line numbers.
std::string Where(std::size_t lineIndex) {
    return board::CatalogueWhere(board::kCatalogueFileName, lineIndex);
}

// "3, 7-9, 12" for a sorted list of numbers, shortened after a few ranges.
std::string Ranges(const std::vector<int>& sorted) {
    // The input must ascend without repeats. For 3, 7, 8, 9, 12, `j` stays on 3, then runs from 7
    // to 9, then stays on 12, giving "3, 7-9, 12".
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        // Tested before a range is added, so the dots appear only when an eleventh range exists.
        if (shown == kMissingRangesShown) {
            out += ", ...";
            break;
        }
        if (!out.empty())
            out += ", ";
        out += sorted[i] == sorted[j] ? std::to_string(sorted[i])
                                      : fmt::format("{}-{}", sorted[i], sorted[j]);
        ++shown;
        i = j + 1;
    }
    return out;
}

// Good for one Run, since Finish moves the report out. It holds views of the text and base and a
// reference to the rules, so all three must outlive it.
class Checker {
public:
    Checker(std::string_view text, std::string_view base, const CatalogueRules& rules)
        : text_(text), base_(base), rules_(rules) {}

    CatalogueReport Run() {
        if (text_.substr(0, kBom.size()) == kBom)
            text_.remove_prefix(kBom.size());
        if (text_.empty()) {
            Whole(fmt::format("the file is empty; it needs a header line and at least {} entries",
                              board::kSlotCount));
            return Finish();
        }
        lines_ = board::SplitViews(text_, '\n');
        try {
            entries_ = board::CountCatalogueEntries(lines_, board::kCatalogueFileName);
        } catch (const std::invalid_argument& e) {
            // Kept rather than reported here, so that CheckLine can put it on the line that
            // exceeds the limit.
            tooMany_ = e.what();
        }
        for (std::size_t i = 0; i < lines_.size(); ++i)
            CheckLine(i);
        CheckWholeFile();
        return Finish();
    }

private:
    // A line after the header with at least one comma. `key` stays empty when the field is not a
    // number; such a line still counts as an entry.
    struct DataLine {
        int line = 0;
        std::string_view keyField;
        std::optional<int> key;
    };

    void At(int line, std::string message) {
        report_.problems.push_back({line, fmt::format("line {}: {}", line, message)});
    }
    void Whole(std::string message) { whole_.push_back({0, std::move(message)}); }

    CatalogueReport Finish() {
        report_.problems.insert(report_.problems.end(), whole_.begin(), whole_.end());
        return std::move(report_);
    }

    // Reports only the first bad byte of a line, with a 1-based byte column: a bad byte after "ab"
    // is at column 3. The return also matters because a length of 0 would never advance the loop.
    void CheckUtf8(int number, std::string_view line) {
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t n = board::Utf8SequenceLength(line, i);
            if (n == 0) {
                At(number, fmt::format("invalid UTF-8 at column {} (byte 0x{:02X})", i + 1,
                                       static_cast<unsigned char>(line[i])));
                return;
            }
            i += n;
        }
    }

    // Collects as many problems of one line as it can, returning early only where later checks
    // would lack a field or a link. Lines must be passed in file order, because key repeats and
    // the merge in CheckWholeFile depend on it.
    void CheckLine(std::size_t index) {
        const std::string_view line = lines_[index];
        const int number = static_cast<int>(index + 1);
        const bool last = index + 1 == lines_.size();  // no line feed after it
        const bool endsInCr = !line.empty() && line.back() == '\r';
        CheckUtf8(number, line);

        const std::size_t strayCr = line.find('\r');
        // A carriage return as the line's last byte is the normal ending; only an earlier one is
        // stray.
        if (strayCr != std::string_view::npos && strayCr + 1 < line.size()) {
            At(number, fmt::format("carriage return inside the line at column {}", strayCr + 1));
        }

        const auto fields = board::SplitViews(line, ',');
        const bool data = index > 0 && fields.size() >= 2;
        const bool cutsLink = data && !last && fields.size() >= board::kCatalogueFields;
        // Only data lines: the board never looks at the end of a header or a skipped line.
        if (data && !last && !endsInCr) {
            // Only with exactly the expected number of fields is the link also the line's end.
            // Lines with more fields get their own message about the cut link below.
            if (cutsLink && fields.size() == board::kCatalogueFields) {
                At(number,
                   fmt::format("ends in a bare LF instead of CR LF, so the board cuts "
                               "the last character of the link: {} becomes {}",
                               Quote(fields[3]), Quote(board::WithoutLastCharacter(fields[3]))));
            } else {
                At(number, "ends in a bare LF instead of CR LF");
            }
        }

        if (index == 0) {
            CheckHeader(fields);
            return;
        }
        if (!data)
            return;  // the board skips lines without a comma

        const std::string where = Where(index);
        DataLine entry{number, fields[1], std::nullopt};
        // A bad key is reported without returning, so the image URL and link are still checked.
        try {
            entry.key = board::ParseInt32(fields[1], where + " key");
        } catch (const std::exception& e) {
            At(number, WithoutWhere(e.what(), where));
        }
        if (entry.key) {
            auto [it, fresh] = firstLineOfKey_.emplace(*entry.key, number);
            if (!fresh) {
                At(number,
                   fmt::format("key {} repeats the key of line {}", *entry.key, it->second));
            }
        }
        data_.push_back(entry);
        // Equality, not "greater than", so the refusal appears once, on the first line over the
        // limit.
        if (!tooMany_.empty() && data_.size() == board::kMaxCatalogueEntries + 1)
            At(number, WithoutWhere(tooMany_, where));

        try {
            // Must pass before `fields[2]` and `fields[3]` are read below.
            board::NeedCatalogueFields(fields.size(), board::kCatalogueFields, where);
        } catch (const std::invalid_argument& e) {
            At(number, WithoutWhere(e.what(), where));
            return;
        }

        const std::string imageUrl = Resolve(fields[2]);
        // Looks at the raw field; a leftover placeholder is reported alone, without a second
        // complaint about the URL it spoils.
        if (const std::string why = PlaceholderLeft(fields[2]); !why.empty()) {
            At(number, fmt::format("image URL {} {}", Quote(fields[2]), why));
        } else if (const std::string bad = ImageUrlProblem(imageUrl); !bad.empty()) {
            At(number, fmt::format("image URL {} {}", Quote(imageUrl), bad));
        }

        const std::string_view rawLink = fields[3];
        if (fields.size() > board::kCatalogueFields && !last) {
            At(number, fmt::format("{} fields; the line's CR ends the last field, so the board "
                                   "cuts a real character of the link: {} becomes {}",
                                   fields.size(), Quote(rawLink),
                                   Quote(board::WithoutLastCharacter(rawLink))));
        }
        if (last && fields.size() == board::kCatalogueFields && endsInCr) {
            At(number,
               "the link keeps its carriage return, since the file's last line is taken "
               "whole; end the line with CR LF");
        }
        std::string_view link;
        try {
            // A refused link ends this line without an entry, but the checker goes on to the next
            // line so that later problems show too.
            link = board::CatalogueLink(rawLink, last, where);
        } catch (const std::invalid_argument& e) {
            At(number, WithoutWhere(e.what(), where) +
                           "; the board stops reading the catalogue at this line");
            return;
        }
        const std::string resolvedLink = Resolve(link);
        // A lone carriage return can remain on the last line, where the link is taken whole.
        // Testing for empty first also makes `link.back()` below valid.
        if (link.empty() || link == "\r") {
            At(number, "empty link");
        } else if (const std::string why = PlaceholderLeft(link); !why.empty()) {
            At(number, fmt::format("link {} {}", Quote(link), why));
        } else if (const std::string bad = LinkProblem(resolvedLink, rules_.linkSchemes);
                   !bad.empty() && !(last && link.back() == '\r')) {
            At(number, fmt::format("link {} {}", Quote(resolvedLink), bad));
        }
        // An entry is kept even if its URL, link or key value was reported; it needs only a
        // readable key and a link the board accepts.
        if (entry.key)
            report_.entries.push_back(
                {number, *entry.key, std::string(fields[0]), imageUrl, resolvedLink});
    }

    // The URL as the board sees it: the placeholder filled in when the rules allow one.
    std::string Resolve(std::string_view url) const {
        return rules_.placeholderAllowed ? FilledIn(url, base_) : std::string(url);
    }
    std::string PlaceholderLeft(std::string_view url) const {
        if (rules_.placeholderAllowed || url.find(kBasePlaceholder) == std::string_view::npos)
            return {};
        // Passed to fmt as an argument, not as the format string, so the double braces print as
        // written.
        return "still holds the placeholder {{base}}, which only `xpromo serve` fills in; a "
               "static host serves the file as it is (write it with `xpromo publish --base URL`)";
    }

    // The first line is never read, so a data line there loses an entry without a trace.
    void CheckHeader(const std::vector<std::string_view>& fields) {
        // Warns only when the field count, key and image URL all fit a data line. A header such as
        // "name,key,image,link" stays silent because "key" is not a number.
        if (fields.size() < board::kCatalogueFields)
            return;
        std::int32_t key = 0;
        try {
            key = board::ParseInt32(fields[1], "key");
        } catch (const std::exception&) {
            return;
        }
        // Filled in whatever the rules say, so a data line with a placeholder is recognised even
        // where placeholders are refused.
        const std::string url = FilledIn(fields[2], base_);
        if (!ImageUrlProblem(url).empty())
            return;
        At(1, fmt::format("looks like a data line (key {}), but the first line is a header and "
                          "is never read",
                          key));
    }

    // Needs every line checked first, since it reads the complete `data_` and `firstLineOfKey_`.
    // Problems tied to a line go to `late`, built in ascending line order for MergeByLine.
    void CheckWholeFile() {
        const std::size_t n = data_.size();
        // Keys outside 0..N-1 and the featured key are reported on their lines; insert them in
        // line order among what is already there.
        std::vector<CatalogueProblem> late;
        if (n > 0) {
            const DataLine& first = data_.front();
            if (first.key && *first.key != 0) {
                auto zero = firstLineOfKey_.find(0);
                late.push_back(
                    {first.line,
                     fmt::format("line {}: the first data line has key {}; it must "
                                 "hold key 0, the featured entry{}",
                                 first.line, *first.key,
                                 zero == firstLineOfKey_.end()
                                     ? std::string()
                                     : fmt::format(" (key 0 is on line {})", zero->second))});
            }
        }
        // Past the limit the board refuses the file before it looks at a key.
        const bool counted = tooMany_.empty();
        for (const DataLine& d : data_) {
            if (!d.key || !counted)
                continue;
            const std::string where = Where(static_cast<std::size_t>(d.line - 1));
            try {
                // The returned key is not needed; only the out-of-range exception matters.
                board::CatalogueKey(d.keyField, entries_, where);
            } catch (const std::out_of_range& e) {
                late.push_back(
                    {d.line, fmt::format("line {}: {}", d.line, WithoutWhere(e.what(), where))});
            }
        }
        MergeByLine(late);

        // Five entries with keys 0, 1, 3, 3, 9 leave 2 and 4 missing, out of 0 to 4. Counting
        // upwards gives Ranges the sorted list it needs.
        std::vector<int> missing;
        for (std::size_t k = 0; k < n; ++k) {
            if (!firstLineOfKey_.count(static_cast<int>(k)))
                missing.push_back(static_cast<int>(k));
        }
        if (!missing.empty() && counted) {
            Whole(fmt::format("key{} {} missing; the keys must be exactly 0 to {}",
                              missing.size() == 1 ? "" : "s", Ranges(missing),
                              static_cast<long>(n) - 1));
        }
        if (n < board::kSlotCount) {
            Whole(fmt::format("{} entr{}; the board needs at least {}", n, n == 1 ? "y" : "ies",
                              board::kSlotCount));
        }
    }

    // Stable: problems of one line keep the order in which they were found.
    void MergeByLine(std::vector<CatalogueProblem>& late) {
        std::vector<CatalogueProblem> merged;
        merged.reserve(report_.problems.size() + late.size());
        std::size_t i = 0, j = 0;
        auto& early = report_.problems;
        while (i < early.size() || j < late.size()) {
            // `<=` lets the early problem win a tie. Checking `j` first keeps `late[j]` in range;
            // once `early` runs out, the else branch drains `late`.
            if (j == late.size() || (i < early.size() && early[i].line <= late[j].line)) {
                merged.push_back(std::move(early[i++]));
            } else {
                merged.push_back(std::move(late[j++]));
            }
        }
        early = std::move(merged);
    }

    std::string_view text_;
    std::string_view base_;
    const CatalogueRules& rules_;
    std::vector<std::string_view> lines_;
    std::size_t entries_ = 0;  // data lines as the board counts them
    std::string tooMany_;      // the board's refusal of more than kMaxCatalogueEntries
    std::vector<DataLine> data_;
    std::map<int, int> firstLineOfKey_;
    CatalogueReport report_;
    std::vector<CatalogueProblem> whole_;
};

}  // namespace

std::string FilledIn(std::string_view text, std::string_view base) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(kBasePlaceholder, start);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(start, at - start));
        out.append(base);
        start = at + kBasePlaceholder.size();
    }
    out.append(text.substr(start));
    return out;
}

std::vector<std::string> DefaultLinkSchemes() {
    std::vector<std::string> schemes;
    for (std::string_view scheme : board::SplitViews(board::kDefaultLinkSchemes, ','))
        schemes.emplace_back(scheme);
    return schemes;
}

// The report owns its strings, so it stays valid after `text` and `base` are gone.
CatalogueReport CheckCatalogue(std::string_view text, std::string_view base,
                               const CatalogueRules& rules) {
    return Checker(text, base, rules).Run();
}

}  // namespace xpromo::app
