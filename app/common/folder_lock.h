#pragma once
// An advisory lock on a folder itself (so no file is added), held by a run that must not mix
// its writes with another's: a board pass on its data folder, a publish on DEST.
#include <filesystem>
#include <functional>
#include <string>

namespace xpromo::app {

class FolderLock {
public:
    // Waits up to `waitSeconds` for another holder, then throws std::runtime_error with
    // `busy(waitSeconds)`. `what` names the folder in other errors ("the data folder"). The
    // folder must exist.
    FolderLock(const std::filesystem::path& folder, double waitSeconds, const std::string& what,
               const std::function<std::string(double)>& busy);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace xpromo::app
