#pragma once
// The host's implementations of the small platform services.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xpromo/host/core/pump.h"
#include "xpromo/platform/http.h"
#include "xpromo/platform/services.h"

namespace xpromo::host {

// Reachability that tests and the command switch at run time.
class HostNetwork final : public platform::NetworkStatus {
public:
    platform::NetworkReachability Reachability() const override { return reachability_; }
    void Set(platform::NetworkReachability reachability) { reachability_ = reachability; }

private:
    platform::NetworkReachability reachability_ =
        platform::NetworkReachability::ReachableViaLocalAreaNetwork;
};

class HostScreen final : public platform::ScreenService {
public:
    HostScreen(int width, int height) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int SleepTimeout() const override { return sleepTimeout_; }
    void SetSleepTimeout(int seconds) override { sleepTimeout_ = seconds; }
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

private:
    int width_;
    int height_;
    int sleepTimeout_ = platform::kSleepSystemSetting;
};

// The game clock as the engine sets it at each step.
class StepClock final : public platform::GameClock {
public:
    double Time() const override { return time_; }
    double DeltaTime() const override { return delta_; }
    void Set(double time, double delta) {
        time_ = time;
        delta_ = delta;
    }

private:
    double time_ = 0;
    double delta_ = 0;
};

// Seconds on the steady clock since construction.
class SteadySeconds {
public:
    double Now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class SeededRandom final : public platform::RandomSource {
public:
    // nullopt seeds from the system.
    explicit SeededRandom(std::optional<std::uint64_t> seed);
    int Range(int minInclusive, int maxExclusive) override;
    float Range(float min, float max) override;
    std::unique_ptr<platform::RandomSource> Copy() const override;

private:
    std::mt19937_64 engine_;
};

// Records every URL and opens nothing.
class RecordingUrlOpener : public platform::UrlOpener {
public:
    void OpenURL(const std::string& url) override { opened_.push_back(url); }
    const std::vector<std::string>& Opened() const { return opened_; }

private:
    std::vector<std::string> opened_;
};

// Records the URL and hands it to the desktop's opener (xdg-open) as one argument, without a
// shell. Throws std::runtime_error when the opener cannot be started.
class SystemUrlOpener final : public RecordingUrlOpener {
public:
    ~SystemUrlOpener() override;
    void OpenURL(const std::string& url) override;

private:
    void Reap();
    std::vector<pid_t> children_;
};

namespace detail {
// a == b without a call, so that a pass, which compares every label it draws with the one drawn
// there the pass before, calls nothing for a button that stayed.
inline bool SameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    auto load8 = [](const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto load4 = [](const char* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    const char *x = a.data(), *y = b.data();
    // The last load ends at the last byte, overlapping the one before: none reads past an end.
    if (n >= 8 && n <= 16)
        return ((load8(x) ^ load8(y)) | (load8(x + n - 8) ^ load8(y + n - 8))) == 0;
    if (n > 16) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (load8(x + i) != load8(y + i))
                return false;
        }
        return load8(x + n - 8) == load8(y + n - 8);
    }
    if (n >= 4)
        return ((load4(x) ^ load4(y)) | (load4(x + n - 4) ^ load4(y + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}
}  // namespace detail

// The GUI the engine drives around each OnGui pass. Every backend records the buttons it draws
// and takes scripted presses: a press or tap queued now reaches the matching button of the
// next pass, and that pass only.
class GuiBackend : public platform::ImmediateGui {
public:
    struct DrawnButton {
        platform::Rect rect;
        std::string label;
    };

    virtual void BeginPass();
    virtual void EndPass() {}

    // The first button drawn with exactly this label in the next pass reports a press.
    void Press(std::string label);
    // The first button whose rectangle holds the point in the next pass reports a press.
    void Tap(float x, float y);
    // Buttons drawn in the latest pass, in order; valid until the next pass begins.
    std::span<const DrawnButton> Drawn() const { return {drawn_.data(), drawnCount_}; }

protected:
    // Records the button; true when a scripted press or tap of this pass is for it.
    bool RecordButton(const platform::Rect& rect, std::string_view label) {
        // A pass draws the pass before's buttons, mostly: the slot holds this label already.
        if (drawnCount_ < quickSlots_) [[likely]] {
            DrawnButton& slot = drawn_[drawnCount_];
            if (detail::SameText(slot.label, label)) {
                slot.rect = rect;
                ++drawnCount_;
                return false;
            }
        }
        return StoreButton(rect, label);
    }

private:
    struct Point {
        float x, y;
    };
    // RecordButton for a new label or with presses or taps to match.
    bool StoreButton(const platform::Rect& rect, std::string_view label);
    // Slots kept from pass to pass, their labels reused; the first drawnCount_ are this pass's.
    std::vector<DrawnButton> drawn_;
    std::size_t drawnCount_ = 0;
    // The slots this pass may fill by a label's comparison alone: none when presses or taps
    // wait for a button.
    std::size_t quickSlots_ = 0;
    std::vector<std::string> pendingPresses_;
    std::vector<std::string> presses_;
    std::vector<Point> pendingTaps_;
    std::vector<Point> taps_;
};

// No window: buttons are recorded and only scripted presses reach them.
class HeadlessGui final : public GuiBackend {
public:
    bool Button(const platform::Rect& rect, std::string_view label) override {
        return RecordButton(rect, label);
    }
};

// The default HTTP client: every request fails, from the loop, with a network error.
class NullHttpClient final : public platform::HttpClient, public Pump {
public:
    NullHttpClient();
    ~NullHttpClient() override;

    std::unique_ptr<platform::HttpRequest> Get(std::string url) override;

    void Poll(double now) override;
    std::optional<double> NextDue() const override;
    bool Busy() const override;

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace xpromo::host
