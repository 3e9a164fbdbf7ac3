// The system's fonts through fontconfig, opened with FreeType as characters need them.
#include "xpromo/host/media/font_set.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

namespace xpromo::host {

namespace {

// fontconfig's state lives while any font set does: the last one to go ends it, so that its
// start-up state is freed rather than left to the end of the process.
std::mutex fontconfigMutex;
// Guarded by fontconfigMutex; counts the successful starts not yet ended.
int fontconfigUsers = 0;

bool StartFontconfig() {
    std::lock_guard lock(fontconfigMutex);
    // A failed start is not counted, so EndFontconfig may be called only after this returned true.
    if (!FcInit())
        return false;
    ++fontconfigUsers;
    return true;
}

void EndFontconfig() {
    std::lock_guard lock(fontconfigMutex);
    // With two sets alive, the first to go takes the count from 2 to 1 and leaves fontconfig
    // running; the second reaches 0 and ends it.
    if (--fontconfigUsers == 0)
        FcFini();
}

}  // namespace

// Returns null on failure. Early returns destroy the half-built set, so the destructor checks what
// was actually set up.
std::unique_ptr<FontSet> FontSet::FromSystem() {
    std::unique_ptr<FontSet> set(new FontSet());
    if (FT_Init_FreeType(&set->library_) != 0)
        return nullptr;
    set->fontconfig_ = StartFontconfig();
    if (!set->fontconfig_)
        return nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Sorts fonts by closeness to the pattern; FcTrue drops those adding no characters to the ones
    // before. candidates_ keeps this order, which makes it the order of preference.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            FcBool scalable = FcFalse, colour = FcFalse;
            int index = 0;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            // A missing property leaves the default above: index 0, no colour, and not scalable,
            // which skips the font.
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
            FcPatternGetBool(font, FC_COLOR, 0, &colour);
            if (!scalable || colour)
                continue;
            Candidate c;
            c.file = reinterpret_cast<const char*>(file);
            c.index = index;
            // The pattern owns its charset; the copy holds a reference that outlives
            // FcFontSetDestroy and is released in the destructor.
            c.charset = FcCharSetCopy(charset);
            set->candidates_.push_back(std::move(c));
        }
        FcFontSetDestroy(fonts);
    }
    // The set is handed out only if its most preferred font really opens.
    if (set->candidates_.empty() || !set->Open(0))
        return nullptr;
    return set;
}

FontSet::~FontSet() {
    // Faces go before the FreeType library and charsets before fontconfig ends, since each belongs
    // to the library closed after it.
    for (Candidate& c : candidates_) {
        if (c.face)
            FT_Done_Face(c.face);
        if (c.charset)
            FcCharSetDestroy(c.charset);
    }
    if (library_)
        FT_Done_FreeType(library_);
    candidates_.clear();
    if (fontconfig_)
        EndFontconfig();
}

FT_FaceRec_* FontSet::Open(std::size_t i) {
    Candidate& c = candidates_[i];
    // Opens the file on first use and remembers a failure, so a bad file is tried once and gives
    // null from then on.
    if (!c.face && !c.failed) {
        c.failed = FT_New_Face(library_, c.file.c_str(), c.index, &c.face) != 0;
        if (c.failed) {
            c.face = nullptr;
        } else if (pixels_ > 0) {
            FT_Set_Pixel_Sizes(c.face, 0, static_cast<FT_UInt>(pixels_));
        }
    }
    return c.face;
}

FT_FaceRec_* FontSet::FaceFor(char32_t cp) {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        // The charset answers without opening the file. A font that lists the character but cannot
        // be opened is passed over for the next one.
        if (FcCharSetHasChar(candidates_[i].charset, cp)) {
            if (FT_FaceRec_* face = Open(i))
                return face;
        }
    }
    return Primary();
}

bool FontSet::Covers(FT_FaceRec_* face, char32_t cp) const {
    const auto it = std::find_if(candidates_.begin(), candidates_.end(),
                                 [face](const Candidate& c) { return c.face == face; });
    return it != candidates_.end() && FcCharSetHasChar(it->charset, cp);
}

void FontSet::SetPixelSize(int pixels) {
    pixels = std::max(pixels, 1);
    if (pixels == pixels_)
        return;
    // Stored as well as applied, because Open gives this size to faces opened later.
    pixels_ = pixels;
    for (Candidate& c : candidates_) {
        if (c.face)
            FT_Set_Pixel_Sizes(c.face, 0, static_cast<FT_UInt>(pixels));
    }
}

// Opens nothing and, unlike FaceFor, has no fallback: a character no font lists gives nullopt.
std::optional<FontSet::File> FontSet::FileFor(char32_t cp) const {
    for (const Candidate& c : candidates_) {
        if (FcCharSetHasChar(c.charset, cp))
            return File{c.file, c.index};
    }
    return std::nullopt;
}

// Faces come in order of preference, not of opening, and stay owned by this set.
std::vector<FT_FaceRec_*> FontSet::Opened() const {
    std::vector<FT_FaceRec_*> out;
    for (const Candidate& c : candidates_) {
        if (c.face)
            out.push_back(c.face);
    }
    return out;
}

}  // namespace xpromo::host
