/*
 * Replaces whole files through a temporary file and a rename, and reads whole files into memory.
 * Byte writes and copies pass a fill callback to one template that creates the temporary file,
 * runs the callback, flushes if asked, closes and renames, in that order. Reads check an opened
 * descriptor's status and then loop until end of file, so the checks and the data concern the same
 * file. DiskFiles resolves a path and forwards to these functions. Failing system calls in the
 * reads and writes become exceptions that carry the path. The process-wide state is the salt and
 * counter behind temporary names.
 */
#include "xpromo/host/storage/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace xpromo::host {

namespace {

// Callers pass errno as an argument, so it is captured before building the message can change it.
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
        // Without this reset the destructor would close the same number again, and by then another
        // thread might have been given it for a different file.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// The pid separates processes, the counter separates calls and threads, and the salt, drawn once
// per process, helps where pids repeat. For target "state.json", pid 42, salt 7 and a first call,
// the result is ".state.json.tmp-42-7-0". IsAtomicWriteTemporary parses this layout, so change the
// two together.
std::string TempName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
            std::to_string(counter.fetch_add(1));
    return name;
}

// The rename is an entry in the folder, so it needs the folder itself flushed to survive a power
// cut. Errors name the target, the path the caller knows.
void FsyncFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        Fail("write file", target, errno);
    // EINVAL is tolerated because some file systems do not support fsync on a folder.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL)
        Fail("write file", target, errno);
}

}  // namespace

namespace {

// Writes `bytes` on `fd` whole; false with errno set on a failure.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A write may take only part of the data. With size 10 and a first result of 6, the next
        // call sends 4 bytes from offset 6. Size 0 skips the loop and succeeds.
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary-file protocol of every atomic write: `fill(fd)` writes the content and returns
// 0 or an errno; the temporary file is removed on any failure.
template <class Fill>
void WriteAtomically(const std::filesystem::path& path, Flush flush, Fill&& fill) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent, and open needs a real path for the folder flush later.
    if (folder.empty())
        folder = ".";
    // A path ending in a slash has no file name to replace, so it is refused before anything is
    // created.
    if (path.filename().empty())
        Fail("write file", path, EISDIR);

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / TempName(path);
        // O_EXCL makes open fail on an existing name instead of reusing that file. Only this
        // collision is retried, with a new counter value, up to 16 times; other errors end at
        // once. The umask narrows mode 0666.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            Fail("write file", path, errno);
    }
    if (fd < 0)
        Fail("write file", path, EEXIST);

    Fd file(fd);
    // The error arrives by value, so the unlink cannot overwrite the errno being reported.
    auto abandon = [&](int err) {
        ::unlink(temp.c_str());
        Fail("write file", path, err);
    };
    // The callback can fail by returning an errno or by throwing, as the copy does on a read
    // error. The catch removes the temporary file in the second case too.
    try {
        if (const int err = fill(file.Get()); err != 0)
            abandon(err);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The content must reach the disk before the rename does; otherwise a power cut could leave
    // the new name on incomplete data.
    if (flush == Flush::FileAndFolder && ::fsync(file.Get()) != 0)
        abandon(errno);
    if (file.Close() != 0)
        abandon(errno);
    // The temporary file lies in the target's own folder, so this does not cross file systems and
    // replaces the old file in one step.
    if (::rename(temp.c_str(), path.c_str()) != 0)
        abandon(errno);
    if (flush == Flush::FileAndFolder)
        FsyncFolder(folder, path);
}

}  // namespace

void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     Flush flush) {
    WriteAtomically(path, flush,
                    [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()) ? 0 : errno; });
}

// Copies content only; permissions come from the newly created file. The source stays open
// throughout, so copying a file onto itself still reads the old content while the new one is
// built.
void CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (source.Get() < 0)
        Fail("read file", from, errno);
    struct stat st {};
    if (::fstat(source.Get(), &st) != 0)
        Fail("read file", from, errno);
    // Checked before the temporary file exists, so a refused source leaves nothing to remove.
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("Could not read file '" + from.string() + "': not a regular file");
    // Read errors throw here and name `from`; write errors are returned as errno, so the caller
    // reports them against `to`.
    WriteAtomically(to, Flush::FileAndFolder, [&](int fd) {
        std::uint8_t buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(source.Get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail("read file", from, errno);
            }
            if (n == 0)
                return 0;
            if (!WriteAll(fd, buffer, static_cast<std::size_t>(n)))
                return errno;
        }
    });
}

// Accepts ".a.tmp-12-7-0": the marker is at index 2 and three digit runs follow, with nothing
// after them. ".a.tmp-12-7" fails for want of a third run.
bool IsAtomicWriteTemporary(std::string_view name) {
    // "." target ".tmp-" pid "-" salt "-" counter, as TempName makes them.
    const std::size_t tmp = name.rfind(".tmp-");
    // The last marker is used because the target's own name may contain one. An index below 2
    // means no target name stands between the leading dot and the marker.
    if (name.size() < 2 || name[0] != '.' || tmp == std::string_view::npos || tmp < 2)
        return false;
    std::string_view rest = name.substr(tmp + 5);
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 0)
            return false;
        rest.remove_prefix(digits);
        if (part < 2) {
            if (rest.empty() || rest[0] != '-')
                return false;
            rest.remove_prefix(1);
        }
    }
    return rest.empty();
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view text) {
    WriteFileAtomic(path,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

// Reads what is left of an open file, at most maxBytes; one more byte fails the read.
std::vector<std::uint8_t> ReadOpenFile(const Fd& file, const std::filesystem::path& path,
                                       std::size_t sizeHint, std::size_t maxBytes) {
    std::vector<std::uint8_t> out;
    // The hint only saves reallocations; the loop reads to the end even if the file has grown
    // since its size was taken.
    out.reserve(std::min(sizeHint, maxBytes));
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
        // out.size() never exceeds maxBytes, so the subtraction cannot wrap, whereas a sum could
        // when the limit is SIZE_MAX. With a limit of 10 and 8 bytes held, a read of 3 fails
        // because 3 > 2.
        if (static_cast<std::size_t>(n) > maxBytes - out.size())
            Fail("read file", path, EFBIG);
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// The status of a file just opened for reading; a failed open or a folder fails the read.
struct stat OpenedForReading(const Fd& file, const std::filesystem::path& path) {
    // Must run straight after the open, while errno still holds its cause.
    if (file.Get() < 0)
        Fail("read file", path, errno);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        Fail("read file", path, errno);
    if (S_ISDIR(st.st_mode))
        Fail("read file", path, EISDIR);
    return st;
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const struct stat st = OpenedForReading(file, path);
    // Sources that report no size, such as pipes, get a hint of 0 and are read until they end.
    return ReadOpenFile(file, path, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0,
                        SIZE_MAX);
}

std::vector<std::uint8_t> ReadRegularFileBytes(const std::filesystem::path& path,
                                               std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    const struct stat st = OpenedForReading(file, path);
    if (!S_ISREG(st.st_mode)) {
        throw std::runtime_error("Could not read file '" + path.string() + "': not a regular file");
    }
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    // Refuses early with both sizes in the message; ReadOpenFile enforces the limit again in case
    // the file grows afterwards.
    if (size > maxBytes) {
        throw std::runtime_error("Could not read file '" + path.string() + "': it holds " +
                                 std::to_string(size) + " bytes, more than the " +
                                 std::to_string(maxBytes) + "-byte limit");
    }
    return ReadOpenFile(file, path, static_cast<std::size_t>(size), maxBytes);
}

namespace {

// Drops a leading UTF-8 byte order mark: EF BB BF 68 69 becomes "hi". Input shorter than 3 bytes
// is kept whole.
std::string WithoutBom(const std::vector<std::uint8_t>& bytes) {
    std::size_t skip = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        skip = 3;
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
}

}  // namespace

std::string ReadFileText(const std::filesystem::path& path) {
    return WithoutBom(ReadFileBytes(path));
}

DiskFiles::DiskFiles(std::filesystem::path root) : root_(std::move(root)) {}

// Absolute paths bypass the root and are used unchanged.
std::filesystem::path DiskFiles::Resolve(const std::filesystem::path& path) const {
    return path.is_absolute() ? path : root_ / path;
}

bool DiskFiles::DirectoryExists(const std::filesystem::path& path) const {
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    return std::filesystem::is_directory(Resolve(path), ec);
}

void DiskFiles::CreateDirectories(const std::filesystem::path& path) {
    std::error_code ec;
    // Creates missing parents too; a folder that already exists is not an error.
    std::filesystem::create_directories(Resolve(path), ec);
    if (ec) {
        throw std::runtime_error("Could not create folder '" + Resolve(path).string() +
                                 "': " + ec.message());
    }
}

std::string DiskFiles::ReadAllText(const std::filesystem::path& path, std::size_t maxBytes) const {
    return WithoutBom(ReadRegularFileBytes(Resolve(path), maxBytes));
}

std::vector<std::uint8_t> DiskFiles::ReadAllBytes(const std::filesystem::path& path,
                                                  std::size_t maxBytes) const {
    return ReadRegularFileBytes(Resolve(path), maxBytes);
}

void DiskFiles::WriteAllText(const std::filesystem::path& path, std::string_view text) {
    WriteFileAtomic(Resolve(path), text);
}

void DiskFiles::WriteAllBytes(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes) {
    WriteFileAtomic(Resolve(path), bytes);
}

void DiskFiles::WriteAllBytesUnflushed(const std::filesystem::path& path,
                                       std::span<const std::uint8_t> bytes) {
    // Still renamed into place, but without waiting for the disk.
    WriteFileAtomic(Resolve(path), bytes, Flush::None);
}

}  // namespace xpromo::host
