#pragma once
// A test world: our engine on the virtual clock with a fresh data folder (SQLite settings below
// it), a FakeHttp installed as its HTTP client, and helpers to load scenes, run time, switch
// the network and look at the log, the requests and the cache.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_http.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/storage/temp_folder.h"
#include "xpromo/platform/object.h"

namespace xpromo::support {

// A fresh folder below the system's temporary folder, removed with its content when destroyed.
// A fresh temporary folder for a test, removed at the end of its scope.
class TempFolder : public host::TempFolder {
public:
    TempFolder() : host::TempFolder("xpromo-test") {}
};

// A random source that answers from a function, for exact shuffles and selections.
class FunctionRandom final : public platform::RandomSource {
public:
    explicit FunctionRandom(std::function<int(int, int)> range) : range_(std::move(range)) {}
    int Range(int minInclusive, int maxExclusive) override {
        return range_(minInclusive, maxExclusive);
    }
    float Range(float min, float) override { return min; }

private:
    std::function<int(int, int)> range_;
};

struct WorldOptions {
    int screenWidth = 1080;
    int screenHeight = 1920;
    std::optional<std::uint64_t> seed = 1;
};

class TestWorld {
public:
    explicit TestWorld(WorldOptions options = {});
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    host::Engine& Engine() { return *engine_; }
    FakeHttp& Http() { return *http_; }

    // Loads a scene file, given relative to the source tree, as the current scene.
    void Load(std::string_view sceneRelativePath);
    // A new launch of the app: a new engine on the same data folder and settings. The scene
    // has to be loaded again; the fake server's script and request log are kept (request times
    // restart from 0 with the new engine).
    void Restart();

    // The first component of type T in the loaded scene, active or not.
    template <class T>
    T& Find() const {
        for (platform::GameObject* root : engine_->RootObjects()) {
            if (T* found = FindIn<T>(*root))
                return *found;
        }
        throw std::runtime_error("the loaded scene holds no such component");
    }
    // The object at `path` in the loaded scene; throws when absent.
    platform::GameObject& Object(std::string_view path) const;

    void RunFor(double seconds) { engine_->RunFor(seconds); }
    double Now() const { return engine_->Now(); }
    void SetReachable(bool reachable);
    void SetScreenSize(int width, int height) { engine_->SetScreenSize(width, height); }

    const host::CaptureLog& Log() const { return engine_->Captured(); }
    std::vector<std::string> Lines() const { return Log().Lines(); }
    std::vector<std::string> Lines(platform::LogLevel level) const { return Log().Lines(level); }
    int Count(std::string_view text) const { return Log().Count(text); }
    // Engine times of the records whose text is `text`.
    std::vector<double> TimesOf(std::string_view text) const;
    std::vector<FakeRequestRecord> Requests() const { return http_->Requests(); }
    std::vector<std::string> RequestedUrls() const { return http_->RequestedUrls(); }
    const std::vector<std::string>& OpenedUrls() const { return engine_->OpenedUrls(); }

    std::filesystem::path DataFolder() const { return folder_.Path(); }
    // DataFolder()/WebViewData, where the board caches the catalogue and the images.
    std::filesystem::path CacheFolder() const;
    std::filesystem::path CataloguePath() const;
    std::filesystem::path ImagePath(int key) const;
    void WriteCatalogue(std::string_view text);
    void WriteImage(int key, const std::vector<std::uint8_t>& bytes);
    bool HasCachedImage(int key) const;
    std::vector<std::uint8_t> ReadImage(int key) const;
    std::string ReadCatalogue() const;

    void SetStoredVersion(std::int32_t version);
    std::optional<std::int32_t> StoredVersion() const;

private:
    template <class T>
    static T* FindIn(platform::GameObject& object) {
        if (T* t = object.GetComponent<T>())
            return t;
        for (auto& child : object.Children()) {
            if (T* t = FindIn<T>(*child))
                return t;
        }
        return nullptr;
    }
    void StartEngine();

    WorldOptions options_;
    TempFolder folder_;
    // Owned here, not by the engine, so that its script and request log survive a restart.
    std::unique_ptr<FakeHttp> http_;
    std::unique_ptr<host::Engine> engine_;
};

// Checks that `expected` appears in `lines` in this order, other lines allowed in between.
::testing::AssertionResult HasLinesInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected);

}  // namespace xpromo::support
