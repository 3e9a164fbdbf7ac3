#pragma once
// The engine's log: one line per record, the system's text exactly as written.
#include <string_view>

namespace xpromo::platform {

enum class LogLevel { Info, Warning, Error };

class Logger {
public:
    virtual ~Logger() = default;
    virtual void Write(LogLevel level, std::string_view text) = 0;

    void Info(std::string_view text) { Write(LogLevel::Info, text); }
    void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    void Error(std::string_view text) { Write(LogLevel::Error, text); }
};

const char* LevelName(LogLevel level);

}  // namespace xpromo::platform
