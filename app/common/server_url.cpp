// Base addresses of content servers given on the command line.
#include "app/common/server_url.h"

#include <algorithm>
#include <stdexcept>

#include "app/common/catalogue_urls.h"

namespace xpromo::app {

namespace {

// Where the authority ("user:pw@host:port") of `url` begins and ends; npos when no "//".
std::pair<std::size_t, std::size_t> Authority(std::string_view url) {
    const std::size_t slashes = url.find("://");
    if (slashes == std::string_view::npos)
        return {std::string_view::npos, std::string_view::npos};
    const std::size_t begin = slashes + 3;
    std::size_t end = url.find_first_of("/?#", begin);
    if (end == std::string_view::npos)
        end = url.size();
    return {begin, end};
}

// Empty when the authority's port, if it has one, is a number from 1 to 65535.
std::string PortProblem(std::string_view authority) {
    // User info is cut off first, since the colon in "u:p@h" would otherwise be taken for the
    // start of a port.
    const std::size_t at = authority.rfind('@');
    std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // An IPv6 address is full of colons, so it is removed up to its ']' before the port is looked
    // for: "[::1]:8080" leaves ":8080".
    if (!hostPort.empty() && hostPort.front() == '[') {  // an IPv6 address
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return "has an IPv6 address without its closing ']'";
        hostPort.remove_prefix(close + 1);
        if (!hostPort.empty() && hostPort.front() != ':')
            return "has something other than a port after its IPv6 address";
    }
    const std::size_t colon = hostPort.find(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string_view port = hostPort.substr(colon + 1);
    if (port.empty())
        return {};  // "host:" means the scheme's port
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return "has a port that is not a number: \"" + std::string(port) + "\"";
        // The cap keeps a long row of digits from overflowing, and 100000 is still above 65535, so
        // such a port is refused below.
        value = std::min(value * 10 + (c - '0'), 100000L);
    }
    if (value < 1 || value > 65535)
        return "has the port " + std::string(port) + "; a port is a number from 1 to 65535";
    return {};
}

}  // namespace

std::string RedactedUrl(std::string_view url) {
    const auto [begin, end] = Authority(url);
    if (begin == std::string_view::npos)
        return std::string(url);
    const std::size_t at = url.substr(begin, end - begin).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, begin)) + "***" + std::string(url.substr(begin + at));
}

Redactor::Redactor(std::string_view serverUrl) {
    const auto [begin, end] = Authority(serverUrl);
    if (begin == std::string_view::npos)
        return;
    const std::size_t at = serverUrl.substr(begin, end - begin).rfind('@');
    // The '@' is stored too, so a short user name such as "u" is not replaced wherever that letter
    // occurs in a text.
    if (at != std::string_view::npos)
        userInfo_ = std::string(serverUrl.substr(begin, at + 1));
}

std::string Redactor::operator()(std::string_view text) const {
    std::string out(text);
    if (userInfo_.empty())
        return out;
    for (std::size_t at = 0; (at = out.find(userInfo_, at)) != std::string::npos; at += 4)
        out.replace(at, userInfo_.size(), "***@");
    return out;
}

std::string CheckedBaseUrl(std::string_view url) {
    // Every refusal goes through RedactedUrl, so a password in the address does not reach the
    // error message.
    auto refuse = [&](const std::string& why) {
        throw std::invalid_argument("server address '" + RedactedUrl(url) + "' " + why);
    };
    if (url.empty())
        throw std::invalid_argument(
            "server address is empty; give a base URL such as "
            "https://games.example.org");
    // Must come before Authority is used: once it passes, the URL has "//" and a host, so `begin`
    // is not npos and the substr below cannot throw.
    if (const std::string why = ImageUrlProblem(url); !why.empty())
        refuse(why);
    if (url.find_first_of("?#") != std::string_view::npos)
        refuse("has a query or fragment; give the base address only");
    const auto [begin, end] = Authority(url);
    if (const std::string why = PortProblem(url.substr(begin, end - begin)); !why.empty())
        refuse(why);
    std::string base(url);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string CheckedPublishedBaseUrl(std::string_view url) {
    std::string base = CheckedBaseUrl(url);
    const auto [begin, end] = Authority(base);
    // Only the authority is searched, so an '@' in the path is allowed.
    if (base.substr(begin, end - begin).find('@') != std::string::npos) {
        throw std::invalid_argument("base address '" + RedactedUrl(base) +
                                    "' has a user name or password, which would be written into "
                                    "every URL of the public catalogue; give the address players "
                                    "reach without one");
    }
    if (base.find(',') != std::string::npos) {
        // `base` can be printed as it is, because an address with user info was refused just
        // above; keep the two checks in this order.
        throw std::invalid_argument("base address '" + base +
                                    "' holds a comma, which would split the catalogue's URL "
                                    "fields; write it as %2C");
    }
    return base;
}

}  // namespace xpromo::app
