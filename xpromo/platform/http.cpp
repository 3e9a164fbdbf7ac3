/*
 * Builds the error text for an HTTP status from the number alone: a fixed "HTTP/1.1 " prefix, the
 * status, then a phrase from a built-in table, so the server's own wording and protocol version
 * never show up in it.
 */
#include "xpromo/platform/http.h"

namespace xpromo::platform {

namespace {

const char* ReasonPhrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 410:
            return "Gone";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            // Statuses without a case of their own split at 500: 418 gives "Client Error", 599
            // gives "Server Error". A status below 400 would also read "Client Error".
            return status >= 500 ? "Server Error" : "Client Error";
    }
}

}  // namespace

std::string HttpStatusText(long status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status);
}

}  // namespace xpromo::platform
