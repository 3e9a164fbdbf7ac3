// The URLs a catalogue may name: images the board can fetch, links it will open.
#include "app/common/catalogue_urls.h"

#include <fmt/format.h>

#include "xpromo/board/catalogue_rules.h"

namespace xpromo::app {

namespace {

// Only `s` is folded, so `prefix` must be given in lower case. The folding covers A to Z and does
// not depend on the locale.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool HasControlOrSpace(std::string_view url) {
    for (char c : url) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast lets UTF-8 text through.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : std::string(separator)) + w;
    return out;
}

}  // namespace

std::string ImageUrlProblem(std::string_view url) {
    std::size_t rest = 0;
    if (StartsWithNoCase(url, "http://")) {
        rest = 7;
    } else if (StartsWithNoCase(url, "https://")) {
        rest = 8;
    } else {
        return "is not an http or https URL";
    }
    if (HasControlOrSpace(url))
        return "contains white space or a control character";
    // Without a path, query or fragment hostEnd is npos; the length is then larger than what is
    // left and substr clamps it to the end.
    const std::size_t hostEnd = url.find_first_of("/?#", rest);
    const std::string_view authority = url.substr(rest, hostEnd - rest);
    const std::size_t at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host[0] == ':')
        return "has no host";
    return {};
}

std::string LinkProblem(std::string_view link, const std::vector<std::string>& schemes) {
    if (HasControlOrSpace(link))
        return "contains white space or a control character";
    const std::string scheme = board::LinkScheme(link);
    if (scheme.empty())
        return "is not an absolute URL (it has no scheme such as https:)";
    // LinkSchemeAllowed takes the allowed schemes as one comma-separated text, hence the join.
    if (!board::LinkSchemeAllowed(scheme, Joined(schemes, ","))) {
        return fmt::format("has the scheme \"{}\", which the board refuses to open (it opens {})",
                           scheme, Joined(schemes, ", "));
    }
    // White space is already ruled out, so what is left for ImageUrlProblem to find is a missing
    // "//" or a missing host; both are reported as no host.
    if (scheme == "http" || scheme == "https")
        return ImageUrlProblem(link).empty() ? std::string() : "has no host";
    return {};
}

}  // namespace xpromo::app
