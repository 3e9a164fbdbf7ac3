#pragma once
// Stored settings: in memory for unit tests, in SQLite for everything else.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "xpromo/platform/services.h"

namespace xpromo::host {

// The settings database's file name below the data folder.
inline constexpr const char* kSettingsFileName = "settings.sqlite";

class MemorySettings final : public platform::SettingsStore {
public:
    bool HasKey(std::string_view key) const override;
    std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const override;
    void SetInt(std::string_view key, std::int32_t value) override;
    std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;

private:
    std::map<std::string, std::variant<std::int32_t, std::string>, std::less<>> values_;
};

// How long a settings database locked by another process is waited for.
inline constexpr int kSettingsBusyTimeoutMs = 5000;

// One row per key; every set is its own committed statement. A file that is not a settings
// database is refused with std::runtime_error and left as it is; one that stays locked past the
// busy time-out, or cannot be opened, gets an error that says so instead.
// Reads are answered from memory after a key's first read, which costs a query; the store's own
// writes keep its answers current, and a failed write makes the key's next read ask the file
// again. Another process's writes to the same file are seen by a store opened after them. The
// memory held grows with the distinct keys read. One thread at a time, as the engine's loop uses
// it.
class SqliteSettings final : public platform::SettingsStore {
public:
    explicit SqliteSettings(std::filesystem::path file, int busyTimeoutMs = kSettingsBusyTimeoutMs);
    ~SqliteSettings() override;
    SqliteSettings(const SqliteSettings&) = delete;
    SqliteSettings& operator=(const SqliteSettings&) = delete;

    bool HasKey(std::string_view key) const override;
    std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const override;
    void SetInt(std::string_view key, std::int32_t value) override;
    std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;

    const std::filesystem::path& File() const { return file_; }

private:
    struct Db;
    std::filesystem::path file_;
    std::unique_ptr<Db> db_;
};

}  // namespace xpromo::host
