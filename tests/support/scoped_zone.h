#pragma once
// The process's time zone (TZ) set for the life of an object, then the one from before, for
// tests of local wall-clock time.
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace xpromo::support {

class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace xpromo::support
