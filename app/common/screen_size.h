#pragma once
// The --screen option: "WIDTHxHEIGHT".
#include <string>

namespace xpromo::app {

constexpr int kMaxScreenSide = 16384;

// "WIDTHxHEIGHT" (or "WIDTHXHEIGHT") with both sides from 1 to kMaxScreenSide.
bool ParseScreen(const std::string& text, int& width, int& height);

// A CLI11 validator for ParseScreen: empty when valid, else the message.
std::string CheckScreen(const std::string& text);

}  // namespace xpromo::app
