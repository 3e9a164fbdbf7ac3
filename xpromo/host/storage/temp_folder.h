#pragma once
// A fresh temporary folder, removed with everything in it when its owner goes.
#include <filesystem>
#include <string>

namespace xpromo::host {

class TempFolder {
public:
    // Creates <temp>/<prefix>-XXXXXX. Throws std::system_error when it cannot.
    explicit TempFolder(const std::string& prefix = "xpromo");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace xpromo::host
