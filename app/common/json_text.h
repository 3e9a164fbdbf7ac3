#pragma once
// JSON as the command writes it: bytes that are not UTF-8 become U+FFFD instead of an exception,
// so text from a scene, a script or a setting can never stop a report from being written.
#include <string>

namespace xpromo::app {

// `j` is an nlohmann JSON value of any flavour; indent -1 writes one line.
template <class Json>
std::string JsonText(const Json& j, int indent = -1) {
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace xpromo::app
