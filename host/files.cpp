/*
 * Reads whole files into memory and replaces whole files so that a reader of the target path sees
 * either the old content or the new, not a partial write. The free functions do the work on POSIX
 * descriptors, and DiskFiles puts its root in front of relative paths before calling them. A write
 * goes to a temporary sibling, is synced and closed, and is then renamed over the target, after
 * which the folder is synced; that order is what makes the replacement hold. Failures surface as
 * std::runtime_error, except that DirectoryExists answers false.
 */
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace host {

namespace {

// Takes the error number by value, so the caller's errno is captured before the string building
// here can change it.
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(std::string("Could not ") + what + " '" + path.string() +
                             "': " + std::strerror(err));
}

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now and reports the result, since close can be where a write error shows.
    int Close() {
        int rc = ::close(fd_);
        // Marks the descriptor as gone so the destructor can't close the number again, when it
        // might already belong to another open file.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// The process id, a per-process random salt and an atomic counter keep names apart between
// processes and threads. With pid 42, salt 7 and a first call, "a.txt" becomes
// ".a.txt.tmp-42-7-0".
std::string TempName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
            std::to_string(counter.fetch_add(1));
    return name;
}

void FsyncFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        Fail("write file", target, errno);
    // EINVAL is tolerated because some filesystems don't support fsync on a directory.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL)
        Fail("write file", target, errno);
}

}  // namespace

void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    // A path such as "out/" has no filename part, so there is nothing to rename onto.
    if (path.filename().empty())
        Fail("write file", path, EISDIR);

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // The temporary shares the target's folder because rename can't cross filesystems.
        temp = folder / TempName(path);
        // O_EXCL refuses an existing name, so another writer's file is never opened; EEXIST leads
        // to a fresh name, up to 16 tries.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            Fail("write file", path, errno);
    }
    if (fd < 0)
        Fail("write file", path, EEXIST);

    Fd file(fd);
    // The err parameter holds the original cause, which unlink could otherwise overwrite in errno.
    auto abandon = [&](int err) {
        ::unlink(temp.c_str());
        Fail("write file", path, err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        // A write may accept fewer bytes than asked: after 4096 of 10000, the next pass offers the
        // remaining 5904.
        done += static_cast<std::size_t>(n);
    }
    // Data must reach storage before the rename, or a crash could leave the new name on incomplete
    // content.
    if (::fsync(file.Get()) != 0)
        abandon(errno);
    if (file.Close() != 0)
        abandon(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        abandon(errno);
    // The rename has already happened, so an exception from here means the new content is in place
    // but its directory entry may not survive a crash.
    FsyncFolder(folder, path);
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view text) {
    WriteFileAtomic(path,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        Fail("read file", path, errno);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        Fail("read file", path, errno);
    if (S_ISDIR(st.st_mode))
        Fail("read file", path, EISDIR);

    std::vector<std::uint8_t> out;
    // The size is only a hint for reserving; the loop reads until end of file, so a file that
    // grows or reports size 0 is still read.
    if (st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("read file", path, errno);
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

std::string ReadFileText(const std::filesystem::path& path) {
    auto bytes = ReadFileBytes(path);
    std::size_t skip = 0;
    // Drops a leading UTF-8 byte order mark; a file holding just those three bytes gives an empty
    // string.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        skip = 3;
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
}

DiskFiles::DiskFiles(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path DiskFiles::Resolve(const std::filesystem::path& path) const {
    return path.is_absolute() ? path : root_ / path;
}

bool DiskFiles::DirectoryExists(const std::filesystem::path& path) const {
    std::error_code ec;
    // With the error_code overload, a failed lookup gives false instead of throwing.
    return std::filesystem::is_directory(Resolve(path), ec);
}

void DiskFiles::CreateDirectories(const std::filesystem::path& path) {
    std::error_code ec;
    // A folder that already exists leaves ec clear, so repeated calls succeed.
    std::filesystem::create_directories(Resolve(path), ec);
    if (ec) {
        throw std::runtime_error("Could not create folder '" + Resolve(path).string() +
                                 "': " + ec.message());
    }
}

std::string DiskFiles::ReadAllText(const std::filesystem::path& path) const {
    return ReadFileText(Resolve(path));
}

std::vector<std::uint8_t> DiskFiles::ReadAllBytes(const std::filesystem::path& path) const {
    return ReadFileBytes(Resolve(path));
}

void DiskFiles::WriteAllText(const std::filesystem::path& path, std::string_view text) {
    WriteFileAtomic(Resolve(path), text);
}

void DiskFiles::WriteAllBytes(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes) {
    WriteFileAtomic(Resolve(path), bytes);
}

}  // namespace host
