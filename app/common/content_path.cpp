// The file of a content folder that a URL path names.
#include "app/common/content_path.h"

#include <optional>
#include <vector>

namespace xpromo::app {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so an escape that yields a '%' is not decoded again: "%2541" becomes "%41",
// not "A".
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: in "a%4" the '%' is at 1, and 1 + 2 reaches the size 3, so it is
        // refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "%2F" this is 2 * 16 + 15 = 47, the code of '/'.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

bool IsHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

ContentPath ContentPathOfUrl(std::string_view urlPath) {
    // Decoding comes before splitting, so "%2F" separates segments and "%2e%2e" counts as "..";
    // the checks below see the path in its final form.
    const std::optional<std::string> decoded = PercentDecoded(urlPath);
    if (!decoded)
        return {{}, "holds a % that is not followed by two hex digits"};
    if (decoded->find('\0') != std::string::npos)
        return {{}, "holds an encoded NUL byte"};
    std::vector<std::string> segments;
    std::size_t start = 0;
    // At the last segment `end` is the size and `start` becomes size + 1, which ends the loop. An
    // empty path gives one empty segment, which is dropped.
    while (start <= decoded->size()) {
        std::size_t end = decoded->find('/', start);
        if (end == std::string::npos)
            end = decoded->size();
        const std::string segment = decoded->substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        // "a/../b" comes down to "b", but "a/../../b" finds nothing left to take back and is
        // refused rather than held at the top.
        if (segment == "..") {
            if (segments.empty())
                return {{}, "leaves the content folder (a \"..\" above its top)"};
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty())
        return {{}, "names the content folder itself, not a file"};
    std::filesystem::path relative;
    for (const std::string& segment : segments) {
        // Only segments that survive are checked, so ".x/../a.png" is accepted as "a.png".
        if (IsHiddenName(segment)) {
            return {{},
                    "names a hidden file or folder (\"" + segment +
                        "\": a name starting with a dot), which publish leaves out and the "
                        "server block denies"};
        }
        relative /= segment;
    }
    return {relative, {}};
}

}  // namespace xpromo::app
