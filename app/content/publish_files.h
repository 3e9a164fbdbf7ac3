#pragma once
// What publish copies from SRC and what it finds in DEST: the source files without hidden ones,
// the published files that may never change, and the leftovers of an interrupted run.
#include <filesystem>
#include <string_view>
#include <vector>

namespace xpromo::app {

struct SourceListing {
    std::vector<std::filesystem::path> files;  // relative to SRC, in walk order
    // Hidden files and folders left out (relative to SRC); a folder counts once, whatever it
    // holds.
    std::vector<std::filesystem::path> hidden;
};

// Every regular file below `source` but hidden ones (a name starting with a dot, such as .git/
// or .env). Throws std::runtime_error on a link or special file, since a static host would serve
// it differently from what was checked here.
SourceListing ListSource(const std::filesystem::path& source);

// Removes the temporary files of atomic writes that a killed publish left below `dest` (never
// following links, never into hidden folders); call it with DEST locked. Returns how many.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& dest);

// True when the regular file `path` holds exactly `bytes`, or exactly what `other` holds; read
// in blocks, so a large file costs no memory.
bool SameContent(const std::filesystem::path& path, std::string_view bytes);
bool SameContent(const std::filesystem::path& path, const std::filesystem::path& other);

}  // namespace xpromo::app
