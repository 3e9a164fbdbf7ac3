#pragma once
// Something the engine loop drives besides its own timers: an HTTP client, a scripted fake.
#include <optional>

namespace xpromo::host {

class Pump {
public:
    virtual ~Pump() = default;
    // Completes whatever is due at or before `now` (engine time). Completion callbacks run here,
    // on the main thread.
    virtual void Poll(double now) = 0;
    // Engine time at which Poll next has work, when the pump knows it (virtual-time fakes);
    // nullopt when it does not (real I/O) or has nothing pending.
    virtual std::optional<double> NextDue() const = 0;
    // True while the pump has work in flight.
    virtual bool Busy() const = 0;
    // Real clock only: blocks up to maxSeconds or until the pump's I/O is ready, whichever is
    // first. Returns false when the pump cannot wait, and the loop then sleeps instead.
    virtual bool Wait(double /*maxSeconds*/) { return false; }
};

}  // namespace xpromo::host
