#pragma once
// Services the engine gives every component. Each is implemented by the host (or by a game
// engine that embeds these components).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xpromo::platform {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Persistent key/value store. Values are 32-bit integers or strings. Every set is durable
// when it returns. Failures throw std::runtime_error.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual bool HasKey(std::string_view key) const = 0;
    // The default is returned when the key is absent or holds a value of the other kind.
    virtual std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const = 0;
    virtual void SetInt(std::string_view key, std::int32_t value) = 0;
    virtual std::string GetString(std::string_view key, std::string_view fallback = {}) const = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual void DeleteKey(std::string_view key) = 0;
};

// The app's writable data folder and file operations below it. Paths use '/'. Every failure
// throws an exception derived from std::exception whose message names the path and the cause.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::filesystem::path DataFolder() const = 0;
    virtual bool DirectoryExists(const std::filesystem::path& path) const = 0;
    // Creates the folder and any missing parents.
    virtual void CreateDirectories(const std::filesystem::path& path) = 0;
    // Text is UTF-8; a leading byte-order mark is dropped. Only regular files are read: a
    // folder, a FIFO or a device, and a file of more than maxBytes, throw without being read.
    virtual std::string ReadAllText(const std::filesystem::path& path,
                                    std::size_t maxBytes) const = 0;
    virtual std::vector<std::uint8_t> ReadAllBytes(const std::filesystem::path& path,
                                                   std::size_t maxBytes) const = 0;
    std::string ReadAllText(const std::filesystem::path& path) const {
        return ReadAllText(path, SIZE_MAX);
    }
    std::vector<std::uint8_t> ReadAllBytes(const std::filesystem::path& path) const {
        return ReadAllBytes(path, SIZE_MAX);
    }
    // Writes go to a temporary file in the same folder, flushed, then renamed over the target:
    // a crash or a full disk never leaves a half-written file.
    virtual void WriteAllText(const std::filesystem::path& path, std::string_view text) = 0;
    virtual void WriteAllBytes(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes) = 0;
    // The same temporary file and rename, without flushing to disk: a crash of the app still
    // leaves the old file or the new one, but a power cut may leave a broken file. Only for files
    // whose reader checks them and can fetch them again.
    virtual void WriteAllBytesUnflushed(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes) = 0;
};

enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork
};

class NetworkStatus {
public:
    virtual ~NetworkStatus() = default;
    virtual NetworkReachability Reachability() const = 0;
};

inline constexpr int kSleepNever = -1;
inline constexpr int kSleepSystemSetting = -2;

class ScreenService {
public:
    virtual ~ScreenService() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Seconds of inactivity before the screen dims; kSleepNever keeps it awake.
    virtual int SleepTimeout() const = 0;
    virtual void SetSleepTimeout(int seconds) = 0;
};

// The game clock: seconds since the engine started, fixed for the duration of one step.
class GameClock {
public:
    virtual ~GameClock() = default;
    virtual double Time() const = 0;
    virtual double DeltaTime() const = 0;
};

// The device's wall clock, in local civil time: what the phone's clock shows, daylight saving
// included, with no zone attached.
class WallClock {
public:
    // 100-nanosecond ticks.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    virtual ~WallClock() = default;
    // Local date and time now, counted from 1970-01-01 00:00:00 of the same local calendar.
    virtual Ticks LocalNow() const = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is
    // empty.
    virtual int Range(int minInclusive, int maxExclusive) = 0;
    // Uniform float in [min, max].
    virtual float Range(float min, float max) = 0;
    // A source that draws what this one will draw next, leaving this one as it is, so that a
    // component can look ahead without drawing; nullptr when the source cannot be copied.
    virtual std::unique_ptr<RandomSource> Copy() const { return nullptr; }
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void OpenURL(const std::string& url) = 0;
};

class SceneLoader {
public:
    virtual ~SceneLoader() = default;
    virtual int SceneCount() const = 0;
    virtual int ActiveSceneIndex() const = 0;
    // Replaces the current scene with scene `index` of the scene list.
    virtual void LoadScene(int index) = 0;
};

// A decoded image, RGBA with 8 bits a channel.
class Texture {
public:
    virtual ~Texture() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual std::span<const std::uint8_t> Pixels() const = 0;
    // Decodes JPEG or PNG bytes into this texture, which takes the image's size. On failure
    // the texture is left as it was and false is returned.
    virtual bool LoadImage(std::span<const std::uint8_t> bytes) = 0;
};

class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    virtual std::shared_ptr<Texture> Create(int width, int height) = 0;
    // textures[i]->LoadImage(images[i]) for every i, the answers in the same order. One call for
    // several images lets an engine decode them side by side; this one decodes them in turn. The
    // textures must be distinct; counts that differ throw std::invalid_argument.
    virtual std::vector<bool> LoadImages(std::span<Texture* const> textures,
                                         std::span<const std::span<const std::uint8_t>> images);

protected:
    // Throws std::invalid_argument, before anything is decoded, for counts that differ or a null
    // texture.
    static void CheckBatch(std::span<Texture* const> textures,
                           std::span<const std::span<const std::uint8_t>> images);
};

// Immediate-mode GUI, valid during a component's OnGui hook.
class ImmediateGui {
public:
    virtual ~ImmediateGui() = default;
    // Draws a push button; true in the GUI pass that handles a press on it.
    virtual bool Button(const Rect& rect, std::string_view label) = 0;
};

}  // namespace xpromo::platform
