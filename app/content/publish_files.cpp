// What publish copies from SRC and what it finds in DEST.
#include "app/content/publish_files.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "app/common/content_path.h"
#include "xpromo/host/storage/files.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCompareBlock = 64 * 1024;

}  // namespace

SourceListing ListSource(const fs::path& source) {
    SourceListing listing;
    // By default this iterator doesn't descend into linked folders; a link shows up as an entry
    // and is judged below.
    for (auto it = fs::recursive_directory_iterator(source);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& e = *it;
        const fs::path relative = e.path().lexically_relative(source);
        const fs::file_status st = e.symlink_status();
        // Tested before the file type, so a hidden link or socket is left out quietly instead of
        // making the listing throw.
        if (IsHiddenName(e.path().filename().string())) {
            listing.hidden.push_back(relative);
            // Skips the folder's contents, which is why it appears once in `hidden` and why links
            // inside it don't matter.
            if (fs::is_directory(st))
                it.disable_recursion_pending();
            continue;
        }
        // Folders are not recorded, so an empty one in SRC has no counterpart in DEST.
        if (fs::is_directory(st))
            continue;
        if (!fs::is_regular_file(st)) {
            throw std::runtime_error("publish: '" + e.path().string() +
                                     "' is a link or special file; SRC may hold plain files and "
                                     "folders only");
        }
        listing.files.push_back(relative);
    }
    return listing;
}

std::size_t RemoveStaleTemporaries(const fs::path& dest) {
    std::size_t removed = 0;
    std::error_code ec;
    // A failed increment(ec) also ends the loop, so `ec` must be looked at afterwards to tell an
    // error from a finished walk.
    for (auto it = fs::recursive_directory_iterator(dest, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::file_status st = it->symlink_status();
        // Checked before the hidden-folder rule, so a temporary is removed even if its own name
        // starts with a dot.
        if (fs::is_regular_file(st) && host::IsAtomicWriteTemporary(name)) {
            if (fs::remove(it->path()))
                ++removed;
        } else if (fs::is_directory(st) && IsHiddenName(name)) {
            it.disable_recursion_pending();
        }
    }
    if (ec)
        throw std::runtime_error("publish: cannot read DEST '" + dest.string() +
                                 "': " + ec.message());
    return removed;
}

bool SameContent(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    // The size check settles most differences without reading. A missing path, a folder or a
    // failed size query counts as different, not as an error.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != bytes.size() || ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string block(kCompareBlock, '\0');
    // 150000 bytes are compared as 65536, 65536 and 18928. A file that turns out shorter while
    // being read gives false, and two empty contents are equal without a read.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(kCompareBlock, bytes.size() - at);
        if (!in.read(block.data(), static_cast<std::streamsize>(n)) ||
            std::string_view(block.data(), n) != bytes.substr(at, n))
            return false;
        at += n;
    }
    return true;
}

bool SameContent(const fs::path& path, const fs::path& other) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !fs::is_regular_file(other, ec))
        return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || fs::file_size(other, ec) != size || ec)
        return false;
    std::ifstream a(path, std::ios::binary);
    std::ifstream b(other, std::ios::binary);
    std::string blockA(kCompareBlock, '\0');
    std::string blockB(kCompareBlock, '\0');
    for (std::uintmax_t at = 0; at < size;) {
        // The minimum is taken in uintmax_t before narrowing, so a size beyond size_t can't wrap;
        // the result is at most one block.
        const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(kCompareBlock, size - at));
        if (!a.read(blockA.data(), static_cast<std::streamsize>(n)) ||
            !b.read(blockB.data(), static_cast<std::streamsize>(n)) ||
            std::string_view(blockA.data(), n) != std::string_view(blockB.data(), n))
            return false;
        at += n;
    }
    return true;
}

}  // namespace xpromo::app
