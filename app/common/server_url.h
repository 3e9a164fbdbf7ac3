#pragma once
// Base addresses of content servers given on the command line: checked before use, and shown
// without the credentials they may carry.
#include <string>
#include <string_view>

namespace xpromo::app {

// `url` as a base address: http or https, a host, a port (if any) from 1 to 65535, no white
// space or control characters, no query or fragment; trailing slashes removed. Throws
// std::invalid_argument saying what is wrong (without echoing a password).
std::string CheckedBaseUrl(std::string_view url);

// CheckedBaseUrl for the base address a published catalogue's URLs start with: also refuses
// user information (it would be public) and a comma (it would split the catalogue's fields).
std::string CheckedPublishedBaseUrl(std::string_view url);

// `url` with any "user:password@" replaced by "***@", for messages and summaries.
std::string RedactedUrl(std::string_view url);

// Hides the credentials of one server address wherever they appear in a text (log lines,
// request URLs, links); passes texts through unchanged when the address has none.
class Redactor {
public:
    Redactor() = default;
    explicit Redactor(std::string_view serverUrl);
    std::string operator()(std::string_view text) const;

private:
    std::string userInfo_;  // "user:password@", or empty
};

}  // namespace xpromo::app
