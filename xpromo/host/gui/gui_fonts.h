#pragma once
// The GUI's fonts: one proportional font from the system with Hangul and kana merged in, built
// once and shared by every ImGui context of the process.
struct ImFontAtlas;

namespace xpromo::host {

inline constexpr float kGuiFontPixels = 16.0f;

// The shared atlas, built on first use; ImGui's own bitmap font when the system has no font.
ImFontAtlas& GuiFonts();

}  // namespace xpromo::host
