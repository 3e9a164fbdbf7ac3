// Checks a catalogue file against every rule the board relies on when it reads one.
#include "app/catalogue_check.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "app/catalogue_urls.h"

namespace app {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBasePlaceholder = "{{base}}";
// A catalogue with fewer data lines than this gets a problem for the whole file.
constexpr std::size_t kMinEntries = 9;
// Name, key, image URL and link, at indexes 0 to 3 of a split line.
constexpr std::size_t kMinFields = 4;
constexpr std::size_t kQuoteLimit = 80;
// Counts ranges, not numbers: "7-9" uses up one of the ten.
constexpr std::size_t kMissingRangesShown = 10;

// Length of the valid UTF-8 sequence at `s[at]`, or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF are refused).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the
    // comparisons below.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    // Bounds for the second byte only; the later bytes are held to 0x80 to 0xBF in the loop. Four
    // lead bytes narrow them: E0 80 80 would be an overlong form, ED A0 80 the surrogate U+D800,
    // F0 80 80 80 overlong again, and F4 90 80 80 would be U+110000.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as broken; this also keeps the reads below
    // within the view.
    if (at + n > s.size())
        return 0;
    if (b(at + 1) < lo || b(at + 1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (b(at + i) < 0x80 || b(at + i) > 0xBF)
            return 0;
    }
    return n;
}

// A value for a message: in quotes, control characters and broken UTF-8 escaped, shortened.
std::string Quote(std::string_view value) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < value.size()) {
        // Tested before each character is added, on the escaped output with its opening quote, so
        // the result can run a little past the limit but is not cut within an escape or a UTF-8
        // sequence.
        if (out.size() > kQuoteLimit) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(value[i]);
        const std::size_t n = Utf8SequenceLength(value, i);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F || n == 0) {
            // Escapes a single byte, then tries again at the next one, so valid text after a
            // broken byte is still shown as it is.
            out += fmt::format("\\x{:02X}", c);
        } else {
            out.append(value.substr(i, n));
            i += n;
            continue;
        }
        ++i;
    }
    out += '"';
    return out;
}

// Gives one part more than there are separators, empty ones included: "a,,b" has three parts, and
// empty input has one empty part. The parts are views into `s`, which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// The search goes on behind each match in the input, so a `to` that contains `from` is not
// expanded again. `from` must not be empty, since the search would then stay where it is and the
// loop would not end.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(from, start);
        if (at == std::string_view::npos)
            break;
        out.append(s.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(s.substr(start));
    return out;
}

// The range from tab to carriage return matters for a line with just two fields, where the line's
// CR is still attached to the key.
bool IsKeySpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

enum class KeyError { None, NotInteger, OutOfRange };

// Decimal 32-bit integer with an optional sign and surrounding white space, as the board
// parses keys.
KeyError ParseKey(std::string_view field, int& key) {
    // `key` is written only when the result is None. White space is trimmed around the number but
    // not after the sign, so " +7 " gives 7 while "- 7" is NotInteger.
    std::size_t b = 0, e = field.size();
    while (b < e && IsKeySpace(field[b]))
        ++b;
    while (e > b && IsKeySpace(field[e - 1]))
        --e;
    std::string_view digits = field.substr(b, e - b);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return KeyError::NotInteger;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return KeyError::NotInteger;
    }
    // Leading zeros go before the length is judged, so "000000000012" is 12 and not out of range.
    // One digit is kept, so "000" still reads as 0.
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    // At most ten digits are left after this, which fit in 64 bits, so from_chars cannot overflow.
    // 4294967296 gets past this test and is refused by the range test below.
    if (digits.size() > 10)
        return KeyError::OutOfRange;
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Negated while still 64 bits wide, so -2147483648 is accepted although its positive
    // counterpart does not fit in 32 bits.
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return KeyError::OutOfRange;
    key = static_cast<int>(value);
    return KeyError::None;
}

// "3, 7-9, 12" for a sorted list of numbers, shortened after a few ranges.
std::string Ranges(const std::vector<int>& sorted) {
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        // Moves `j` to the end of the run that starts at `i`. For 3, 7, 8, 9, 12 the second round
        // starts at 7 and stops at 9, giving "7-9". A repeated number would break the run, so the
        // input must be free of duplicates.
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        // Reached only when another range is waiting, so a list of exactly ten ranges ends without
        // dots.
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

// Holds the state of one check. CheckLine gathers data lines, keys, entries and problems line by
// line; CheckWholeFile then judges the keys as a set, which needs the count of all data lines.
// Finish moves the report out, so Run is meant to be called once per object.
class Checker {
public:
    Checker(std::string_view text, std::string_view base, const CatalogueRules& rules)
        : text_(text), base_(base), rules_(rules) {}

    CatalogueReport Run() {
        if (text_.substr(0, kBom.size()) == kBom)
            text_.remove_prefix(kBom.size());
        if (text_.empty()) {
            Whole("the file is empty; it needs a header line and at least nine entries");
            return Finish();
        }
        // A file that ends in a line feed gets an empty last line here. It has no comma and is
        // skipped, so the special rules for the last line apply only to a data line with no line
        // feed behind it.
        lines_ = Split(text_, '\n');
        for (std::size_t i = 0; i < lines_.size(); ++i)
            CheckLine(i);
        CheckWholeFile();
        return Finish();
    }

private:
    // `key` stays empty when the field could not be read; the line still counts as a data line.
    struct DataLine {
        int line = 0;
        std::optional<int> key;
    };

    // The number is stored as a field, for sorting, and also written into the text, from which
    // PrintProblems removes it again.
    void At(int line, std::string message) {
        report_.problems.push_back({line, fmt::format("line {}: {}", line, message)});
    }
    void Whole(std::string message) { whole_.push_back({0, std::move(message)}); }

    CatalogueReport Finish() {
        report_.problems.insert(report_.problems.end(), whole_.begin(), whole_.end());
        return std::move(report_);
    }

    // Stops at the first broken byte of a line, since one fault often makes the following bytes
    // look wrong too. Columns count bytes from 1, not characters.
    void CheckUtf8(int number, std::string_view line) {
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t n = Utf8SequenceLength(line, i);
            if (n == 0) {
                At(number, fmt::format("invalid UTF-8 at column {} (byte 0x{:02X})", i + 1,
                                       static_cast<unsigned char>(line[i])));
                return;
            }
            i += n;
        }
    }

    void CheckLine(std::size_t index) {
        const std::string_view line = lines_[index];
        const int number = static_cast<int>(index + 1);
        const bool last = index + 1 == lines_.size();  // no line feed after it
        const bool endsInCr = !line.empty() && line.back() == '\r';
        CheckUtf8(number, line);

        // A CR is accepted only as the last byte of the line. Looking at the first one is enough:
        // in "a\r\r" it is at index 1 with another byte after it, so it is reported.
        const std::size_t strayCr = line.find('\r');
        if (strayCr != std::string_view::npos && strayCr + 1 < line.size()) {
            At(number, fmt::format("carriage return inside the line at column {}", strayCr + 1));
        }

        const auto fields = Split(line, ',');
        const bool data = index > 0 && fields.size() >= 2;
        // On each line but the last, the board drops the final character of the fourth field,
        // expecting it to be the CR.
        const bool cutsLink = data && !last && fields.size() >= kMinFields;
        // Only data lines: the board never looks at the end of a header or a skipped line.
        if (data && !last && !endsInCr) {
            // With exactly four fields the link ends the line, so without a CR its own last
            // character is lost: a link ending in "app" ends in "ap". With more fields the link is
            // cut even when the CR is there, and the field count check below reports that.
            if (cutsLink && fields.size() == kMinFields) {
                At(number, fmt::format("ends in a bare LF instead of CR LF, so the board cuts "
                                       "the last character of the link: {} becomes {}",
                                       Quote(fields[3]), Quote(WithoutLast(fields[3]))));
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

        DataLine entry{number, std::nullopt};
        int key = 0;
        switch (ParseKey(fields[1], key)) {
            case KeyError::None:
                entry.key = key;
                break;
            case KeyError::NotInteger:
                At(number, fmt::format("key {} is not an integer", Quote(fields[1])));
                break;
            case KeyError::OutOfRange:
                At(number, fmt::format("key {} is out of the 32-bit range", Quote(fields[1])));
                break;
        }
        if (entry.key) {
            // emplace leaves an existing key alone, so the map keeps the first line of each key
            // and a third use is still reported against the first.
            auto [it, fresh] = firstLineOfKey_.emplace(*entry.key, number);
            if (!fresh) {
                At(number,
                   fmt::format("key {} repeats the key of line {}", *entry.key, it->second));
            }
        }
        // Added before the field count is tested, so short lines, repeated keys and unreadable
        // keys all count towards N in CheckWholeFile.
        data_.push_back(entry);

        if (fields.size() < kMinFields) {
            At(number, fmt::format("{} field{}; a data line needs at least four (name, key, "
                                   "image URL, link)",
                                   fields.size(), fields.size() == 1 ? "" : "s"));
            return;
        }

        const std::string imageUrl = Resolve(fields[2]);
        // A leftover placeholder is reported in place of the URL problem it would cause, and
        // quoted as written in the file.
        if (const std::string why = PlaceholderLeft(fields[2]); !why.empty()) {
            At(number, fmt::format("image URL {} {}", Quote(fields[2]), why));
        } else if (const std::string bad = ImageUrlProblem(imageUrl); !bad.empty()) {
            At(number, fmt::format("image URL {} {}", Quote(imageUrl), bad));
        }

        const std::string_view rawLink = fields[3];
        // The CR sits on the last field here, so the link, which is not last, loses a real
        // character.
        if (fields.size() > kMinFields && !last) {
            At(number, fmt::format("{} fields; the line's CR ends the last field, so the board "
                                   "cuts a real character of the link: {} becomes {}",
                                   fields.size(), Quote(rawLink), Quote(WithoutLast(rawLink))));
        }
        if (last && fields.size() == kMinFields && endsInCr) {
            At(number,
               "the link keeps its carriage return, since the file's last line is taken "
               "whole; end the line with CR LF");
        }
        // Only a field without even a CR gets here. An ordinary line with a blank link holds "\r"
        // in this field and is reported as an empty link further down.
        if (rawLink.empty() && !last) {
            At(number, "empty link field; the board stops reading the catalogue at this line");
            return;
        }
        // Repeats what the board does: the last line's link is taken whole, and each other link
        // loses its final character, normally the CR.
        const std::string_view link = last ? rawLink : WithoutLast(rawLink);
        const std::string resolvedLink = Resolve(link);
        if (link.empty() || link == "\r") {
            At(number, "empty link");
        } else if (const std::string why = PlaceholderLeft(link); !why.empty()) {
            At(number, fmt::format("link {} {}", Quote(link), why));
        } else if (const std::string bad = LinkProblem(resolvedLink, rules_.linkSchemes);
                   !bad.empty() && !(last && link.back() == '\r')) {
            At(number, fmt::format("link {} {}", Quote(resolvedLink), bad));
        }
        // An entry needs a readable key and four fields, but not a faultless line: one with a bad
        // URL or a repeated key is recorded too. Callers that need valid entries must look at the
        // problems first.
        if (entry.key)
            report_.entries.push_back(
                {number, *entry.key, std::string(fields[0]), imageUrl, resolvedLink});
    }

    // The URL as the board sees it: the placeholder filled in when the rules allow one.
    std::string Resolve(std::string_view url) const {
        return rules_.placeholderAllowed ? ReplaceAll(url, kBasePlaceholder, base_)
                                         : std::string(url);
    }
    std::string PlaceholderLeft(std::string_view url) const {
        if (rules_.placeholderAllowed || url.find(kBasePlaceholder) == std::string_view::npos)
            return {};
        // The double braces are meant literally. Callers pass this text as an argument to
        // fmt::format, not as the format string, so they are printed unchanged.
        return "still holds the placeholder {{base}}, which only `xpromo serve` fills in; a "
               "static host serves the file as it is (write it with `xpromo publish --base URL`)";
    }

    static std::string_view WithoutLast(std::string_view s) {
        return s.empty() ? s : s.substr(0, s.size() - 1);
    }

    // The first line is never read, so a data line there loses an entry without a trace.
    void CheckHeader(const std::vector<std::string_view>& fields) {
        if (fields.size() < kMinFields)
            return;
        int key = 0;
        if (ParseKey(fields[1], key) != KeyError::None)
            return;
        // Filled in whatever the rules say, so a data line with a placeholder is recognised in
        // both modes.
        const std::string url = ReplaceAll(fields[2], kBasePlaceholder, base_);
        if (!ImageUrlProblem(url).empty())
            return;
        At(1, fmt::format("looks like a data line (key {}), but the first line is a header and "
                          "is never read",
                          key));
    }

    // N data lines must hold the keys 0 to N-1. With keys 0, 1 and 3, N is 3, so key 3 is reported
    // as outside 0 to 2 and key 2 as missing.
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
        // Goes through the lines in file order, and the problem added above belongs to the first
        // data line, so `late` is sorted as MergeByLine requires.
        for (const DataLine& d : data_) {
            if (d.key && (*d.key < 0 || static_cast<std::size_t>(*d.key) >= n)) {
                late.push_back({d.line, fmt::format("line {}: key {} is outside 0 to {}, the "
                                                    "range for {} entr{}",
                                                    d.line, *d.key, static_cast<long>(n) - 1, n,
                                                    n == 1 ? "y" : "ies")});
            }
        }
        MergeByLine(late);

        std::vector<int> missing;
        // With no data lines this loop finds nothing missing, and only the message about too few
        // entries is given.
        for (std::size_t k = 0; k < n; ++k) {
            if (!firstLineOfKey_.count(static_cast<int>(k)))
                missing.push_back(static_cast<int>(k));
        }
        if (!missing.empty()) {
            Whole(fmt::format("key{} {} missing; the keys must be exactly 0 to {}",
                              missing.size() == 1 ? "" : "s", Ranges(missing),
                              static_cast<long>(n) - 1));
        }
        if (n < kMinEntries) {
            Whole(fmt::format("{} entr{}; the board needs at least nine", n, n == 1 ? "y" : "ies"));
        }
    }

    // Stable: problems of one line keep the order in which they were found.
    void MergeByLine(std::vector<CatalogueProblem>& late) {
        std::vector<CatalogueProblem> merged;
        merged.reserve(report_.problems.size() + late.size());
        std::size_t i = 0, j = 0;
        auto& early = report_.problems;
        while (i < early.size() || j < late.size()) {
            // Both lists must be sorted by line. On equal lines the earlier finding goes first,
            // and the size tests come before the indexing so that a used-up list is not read.
            if (j == late.size() || (i < early.size() && early[i].line <= late[j].line)) {
                merged.push_back(std::move(early[i++]));
            } else {
                merged.push_back(std::move(late[j++]));
            }
        }
        early = std::move(merged);
    }

    // `lines_` points into this text, so the caller's buffer must outlive the checker.
    std::string_view text_;
    std::string_view base_;
    const CatalogueRules& rules_;
    std::vector<std::string_view> lines_;
    std::vector<DataLine> data_;
    // From each key to the line where it first appeared; also used to find missing keys.
    std::map<int, int> firstLineOfKey_;
    CatalogueReport report_;
    std::vector<CatalogueProblem> whole_;
};

}  // namespace

// The text and the rules are needed only during the call, as the report holds its own strings.
CatalogueReport CheckCatalogue(std::string_view text, std::string_view base,
                               const CatalogueRules& rules) {
    return Checker(text, base, rules).Run();
}

}  // namespace app
