// Base addresses of content servers given on the command line.
#include "app/common/server_url.h"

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
    auto refuse = [&](const std::string& why) {
        throw std::invalid_argument("server address '" + RedactedUrl(url) + "' " + why);
    };
    if (url.empty())
        throw std::invalid_argument(
            "server address is empty; give a base URL such as "
            "https://games.example.org");
    if (const std::string why = ImageUrlProblem(url); !why.empty())
        refuse(why);
    if (url.find_first_of("?#") != std::string_view::npos)
        refuse("has a query or fragment; give the base address only");
    std::string base(url);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

}  // namespace xpromo::app
