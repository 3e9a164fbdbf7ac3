// The GUI's fonts, found through fontconfig as the previews' are.
#include "xpromo/host/gui/gui_fonts.h"

#include <imgui.h>

#include "xpromo/host/media/font_set.h"

namespace xpromo::host {

namespace {

// Latin, Greek, Cyrillic and general punctuation (the ellipsis among it).
constexpr ImWchar kMainRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF,
                                   0x2000, 0x206F, 0x20A0, 0x20CF, 0};
// CJK punctuation, kana, Hangul Jamo and syllables.
constexpr ImWchar kEastAsianRanges[] = {0x3000, 0x30FF, 0x3131, 0x318F, 0xAC00, 0xD7A3, 0};

ImFontAtlas* Build() {
    auto* atlas = new ImFontAtlas();  // lives as long as the process: contexts come and go
    const auto fonts = FontSet::FromSystem();
    const auto main = fonts ? fonts->FileFor(U'A') : std::nullopt;
    if (!main) {
        atlas->AddFontDefault();
        return atlas;
    }
    ImFontConfig config;
    config.FontNo = main->index;
    config.OversampleH = 2;
    config.OversampleV = 1;
    if (!atlas->AddFontFromFileTTF(main->path.c_str(), kGuiFontPixels, &config, kMainRanges)) {
        atlas->AddFontDefault();
        return atlas;
    }
    // Korean and Japanese labels: merged from the first font that has Hangul.
    if (const auto east = fonts->FileFor(U'\uD37C'); east && !(*east == *main)) {
        ImFontConfig merge;
        merge.FontNo = east->index;
        merge.MergeMode = true;
        merge.OversampleH = 1;
        merge.OversampleV = 1;
        atlas->AddFontFromFileTTF(east->path.c_str(), kGuiFontPixels, &merge, kEastAsianRanges);
    }
    return atlas;
}

}  // namespace

ImFontAtlas& GuiFonts() {
    static ImFontAtlas* const atlas = [] {
        ImFontAtlas* a = Build();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        a->GetTexDataAsRGBA32(&pixels, &width, &height);
        return a;
    }();
    return *atlas;
}

}  // namespace xpromo::host
