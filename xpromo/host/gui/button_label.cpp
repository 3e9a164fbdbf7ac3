// A button's label broken into lines.
#include "xpromo/host/gui/button_label.h"

#include <algorithm>

namespace xpromo::host {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Byte length of the UTF-8 character starting at `s[at]` (1 for a stray byte).
std::size_t CharLength(std::string_view s, std::size_t at) {
    std::size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// The longest start of `text`, in whole characters, for which `fits` holds; at least one
// character, so that a line always makes progress.
std::size_t LongestFit(std::string_view text, const std::function<bool(std::string_view)>& fits) {
    std::size_t best = CharLength(text, 0);
    for (std::size_t at = best; at < text.size();) {
        const std::size_t next = at + CharLength(text, at);
        if (!fits(text.substr(0, next)))
            break;
        best = at = next;
    }
    return std::min(best, text.size());
}

}  // namespace

std::vector<std::string> WrapLabel(std::string_view label, float width, int maxLines,
                                   const std::function<float(std::string_view)>& measure) {
    maxLines = std::max(maxLines, 1);
    auto fits = [&](std::string_view s) { return measure(s) <= width; };
    std::vector<std::string> lines;
    std::string_view rest = label;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        if (rest.empty())
            break;
        if (static_cast<int>(lines.size()) == maxLines - 1 && !fits(rest)) {
            // The last line there is room for: what is left, cut.
            const std::size_t n = LongestFit(rest, [&](std::string_view s) {
                return fits(std::string(s) + std::string(kEllipsis));
            });
            std::string cut(rest.substr(0, n));
            while (!cut.empty() && cut.back() == ' ')
                cut.pop_back();
            lines.push_back(cut + std::string(kEllipsis));
            break;
        }
        std::size_t take = rest.size();
        if (!fits(rest)) {
            // Up to the last space that fits; inside the word when even its first one does not.
            take = 0;
            for (std::size_t space = rest.find(' '); space != std::string_view::npos;
                 space = rest.find(' ', space + 1)) {
                if (!fits(rest.substr(0, space)))
                    break;
                take = space;
            }
            // Else where a camelCase word changes case ("addToCart|Bulk"), else anywhere.
            if (take == 0) {
                const std::size_t wordEnd = std::min(rest.find(' '), rest.size());
                for (std::size_t at = wordEnd - 1; at > 0; --at) {
                    const char before = rest[at - 1], here = rest[at];
                    const bool lowerBefore =
                        (before >= 'a' && before <= 'z') || (before >= '0' && before <= '9');
                    if (lowerBefore && here >= 'A' && here <= 'Z' && fits(rest.substr(0, at))) {
                        take = at;
                        break;
                    }
                }
            }
            if (take == 0)
                take = LongestFit(rest, fits);
        }
        std::string line(rest.substr(0, take));
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(std::move(line));
        rest.remove_prefix(take);
    }
    return lines;
}

}  // namespace xpromo::host
