#pragma once
// The fonts text is drawn with: the system's sans-serif fonts in fontconfig's order of
// preference, each opened with FreeType when a character first needs it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct _FcCharSet;

namespace xpromo::host {

class FontSet {
public:
    // The installed sans-serif fonts (outline fonts only: colour bitmaps do not scale to a
    // label's size); none when fontconfig knows no font or the first one cannot be opened.
    static std::unique_ptr<FontSet> FromSystem();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The first font in order of preference that has a glyph for `cp`; the preferred font when
    // none has (it then draws its missing-glyph box, so nothing is silently dropped).
    FT_FaceRec_* FaceFor(char32_t cp);
    FT_FaceRec_* Primary() { return Open(0); }
    // Whether `face` has a glyph for `cp`.
    bool Covers(FT_FaceRec_* face, char32_t cp) const;
    // Sets every opened font to `pixels` (a face's size is shared by all its users).
    void SetPixelSize(int pixels);
    // Every font opened so far.
    std::vector<FT_FaceRec_*> Opened() const;

    struct File {
        std::string path;
        int index = 0;  // the face's number in a collection file
        bool operator==(const File&) const = default;
    };
    // The file of the first font in order of preference that has `cp`, for users that load
    // fonts themselves (the console's GUI); nullopt when none has it.
    std::optional<File> FileFor(char32_t cp) const;

private:
    struct Candidate {
        std::string file;
        int index = 0;
        _FcCharSet* charset = nullptr;  // owned
        FT_FaceRec_* face = nullptr;    // owned; opened on first use
        bool failed = false;
    };
    FontSet() = default;
    FT_FaceRec_* Open(std::size_t i);

    FT_LibraryRec_* library_ = nullptr;
    std::vector<Candidate> candidates_;
    int pixels_ = 0;
    bool fontconfig_ = false;  // this set holds fontconfig started
};

}  // namespace xpromo::host
