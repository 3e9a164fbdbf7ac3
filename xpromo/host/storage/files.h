#pragma once
// Files below the app's data folder, written atomically.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/platform/services.h"

namespace xpromo::host {

// Writes `bytes` to a fresh temporary file next to `path`, flushes it to disk and renames it
// over `path`, so readers see the old file or the new one, never a part. With Flush::None the
// same holds after a crash of the process, not after a power cut. The folder must exist.
// Throws std::runtime_error naming the path and the OS cause; the old file is then untouched.
enum class Flush { FileAndFolder, None };
void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     Flush flush = Flush::FileAndFolder);
void WriteFileAtomic(const std::filesystem::path& path, std::string_view text);

// The regular file `from` written over `to` as WriteFileAtomic does, streamed in small blocks so
// that a file of any size costs a buffer of memory. Throws std::runtime_error as it does, and
// for a `from` that is not a regular file.
void CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to);

// True for a file name of the kind the atomic writes above give their temporary files
// (".<target>.tmp-<pid>-<salt>-<n>"), which a killed process may leave behind.
bool IsAtomicWriteTemporary(std::string_view name);

// Whole-file reads; throw std::runtime_error naming the path and the OS cause.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);

// Reads a regular file of at most maxBytes. Anything else (a FIFO, a device, a folder, a larger
// file) throws std::runtime_error before a byte is read; opening never blocks.
std::vector<std::uint8_t> ReadRegularFileBytes(const std::filesystem::path& path,
                                               std::size_t maxBytes);

// The file system rooted at the data folder: relative paths are taken below it.
class DiskFiles final : public platform::FileSystem {
public:
    explicit DiskFiles(std::filesystem::path root);

    std::filesystem::path DataFolder() const override { return root_; }
    bool DirectoryExists(const std::filesystem::path& path) const override;
    void CreateDirectories(const std::filesystem::path& path) override;
    using platform::FileSystem::ReadAllBytes;
    using platform::FileSystem::ReadAllText;
    std::string ReadAllText(const std::filesystem::path& path, std::size_t maxBytes) const override;
    std::vector<std::uint8_t> ReadAllBytes(const std::filesystem::path& path,
                                           std::size_t maxBytes) const override;
    void WriteAllText(const std::filesystem::path& path, std::string_view text) override;
    void WriteAllBytes(const std::filesystem::path& path,
                       std::span<const std::uint8_t> bytes) override;
    void WriteAllBytesUnflushed(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes) override;

private:
    std::filesystem::path Resolve(const std::filesystem::path& path) const;
    std::filesystem::path root_;
};

}  // namespace xpromo::host
