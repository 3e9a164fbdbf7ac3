#pragma once
// A scratch folder for a test, removed afterwards, and reading a file in it back.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "xpromo/host/storage/files.h"

namespace xpromo::enginetest {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "engine-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string Slurp(const std::filesystem::path& p) {
    auto bytes = host::ReadFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace xpromo::enginetest
