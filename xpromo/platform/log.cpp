/*
 * Gives each log level a fixed lowercase word.
 */
#include "xpromo/platform/log.h"

namespace xpromo::platform {

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "info";
}

}  // namespace xpromo::platform
