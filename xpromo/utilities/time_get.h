#pragma once
// TimeGet: keeps one moment, the stamp, in the stored settings and reports once a second how many
// minutes have passed since it, across restarts of the app.
#include <cstdint>
#include <string>

#include "xpromo/platform/object.h"

namespace xpromo::utilities {

class TimeGet : public platform::Component {
public:
    // Settings key of the stamp; several components with one key share one stamp.
    std::string SaveTime;
    // Minutes from the stamp to now, with fraction; negative for a stamp in the future.
    double LateTime = 0;
    // LateTime truncated toward zero, held at the 32-bit limits. (Hides Component::Time, the
    // game clock, which this component does not use.)
    std::int32_t Time = 0;

    void Awake() override;
    void Start() override;
    // Stores the local date and time now as the stamp; the next refresh picks it up.
    void SetTime();

    static void Describe(platform::TypeInfo<TimeGet>& t);

private:
    // The refresh: LateTime and Time from the stamp. Throws std::invalid_argument when there is
    // no stamp or it does not parse; both values are then kept.
    void GetTime();
};

}  // namespace xpromo::utilities
