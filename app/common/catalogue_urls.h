#pragma once
// The URLs a catalogue may name: images the board can fetch, links it will open.
#include <string>
#include <string_view>
#include <vector>

namespace xpromo::app {

// Empty when the image URL is one the board can fetch (http or https with a host, no white
// space or control characters), else what is wrong with it.
std::string ImageUrlProblem(std::string_view url);

// Empty when the board would open the link: an absolute URL whose scheme is in `schemes`, with a
// host for http and https. Else what is wrong with it.
std::string LinkProblem(std::string_view link, const std::vector<std::string>& schemes);

}  // namespace xpromo::app
