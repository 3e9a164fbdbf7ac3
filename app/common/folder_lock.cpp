// An advisory lock on a folder itself, waited for with a deadline.
#include "app/common/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace xpromo::app {

namespace {

constexpr auto kLockPollInterval = std::chrono::milliseconds(50);

}  // namespace

// Each throw after the open closes fd_ first, because the destructor does not run for an object
// whose constructor threw.
FolderLock::FolderLock(const std::filesystem::path& folder, double waitSeconds,
                       const std::string& what, const std::function<std::string(double)>& busy) {
    // The lock belongs to the open file description; without O_CLOEXEC a spawned program could
    // inherit it and keep the folder locked after this object is gone.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot use " + what + " '" + folder.string() +
                                 "': " + std::strerror(errno));
    }
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(waitSeconds));
    // flock has no timeout, so it is tried without blocking and repeated. The try comes before the
    // deadline check, so a wait of 0 still gets one attempt.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // Saved because close may change errno.
            const int error = errno;
            ::close(fd_);
            throw std::runtime_error("cannot lock " + what + " '" + folder.string() +
                                     "': " + std::strerror(error));
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::close(fd_);
            throw std::runtime_error(busy(waitSeconds));
        }
        std::this_thread::sleep_for(kLockPollInterval);
    }
}

FolderLock::~FolderLock() {
    ::close(fd_);  // releases the lock
}

}  // namespace xpromo::app
