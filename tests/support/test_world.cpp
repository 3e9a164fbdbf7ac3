/*
 * Builds an engine on virtual time over a temporary data folder and connects it to a FakeHttp that
 * the world keeps. Types are registered first, then the fake is created, then the engine that uses
 * it. Restart replaces only the engine, so files, settings, scripts and the request log carry
 * over. The cache helpers work on the files below the data folder, and the version helpers go
 * through the engine's settings.
 */
#include "tests/support/test_world.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "xpromo/board/register.h"
#include "xpromo/console/register.h"
#include "xpromo/fsm_actions/register.h"
#include "xpromo/platform/registry.h"
#include "xpromo/platform/ui/ui.h"
#include "xpromo/utilities/register.h"

namespace xpromo::support {

namespace fs = std::filesystem;

namespace {

// Hands the engine a client it may own while the world keeps the fake itself.
class ForwardingHttp final : public platform::HttpClient {
public:
    // The target must outlive this object; the world sees to that by destroying the engine before
    // the fake.
    explicit ForwardingHttp(FakeHttp& target) : target_(target) {}
    std::unique_ptr<platform::HttpRequest> Get(std::string url) override {
        return target_.Get(std::move(url));
    }

private:
    FakeHttp& target_;
};

}  // namespace

TestWorld::TestWorld(WorldOptions options) : options_(options) {
    // The registries are global to the process, so these calls repeat for each world created in
    // it.
    platform::RegisterPlatformTypes(platform::Registry::Global());
    board::Register(platform::Registry::Global());
    console::Register(platform::Registry::Global());
    utilities::Register(platform::Registry::Global());
    fsm_actions::Register(platform::fsm::ActionRegistry::Global());
    // Reads engine_ at every call, so the fake follows the new engine after a restart. While there
    // is no engine the time is 0.
    http_ = std::make_unique<FakeHttp>([this] { return engine_ ? engine_->Now() : 0.0; });
    StartEngine();
}

TestWorld::~TestWorld() {
    // The engine goes first, while the fake it refers to and its data folder still exist.
    engine_.reset();
}

void TestWorld::StartEngine() {
    host::EngineOptions o;
    o.clock = host::ClockKind::Virtual;
    o.dataFolder = folder_.Path();
    // Keeps settings in the data folder, so a stored version is still there after Restart.
    o.persistentSettings = true;
    o.screenWidth = options_.screenWidth;
    o.screenHeight = options_.screenHeight;
    o.seed = options_.seed;
    engine_ = std::make_unique<host::Engine>(o);
    // The fake goes in twice: as the client, through a wrapper the engine may own, and as a plain
    // pointer to the pump whose Poll delivers the replies.
    engine_->SetHttp(std::make_unique<ForwardingHttp>(*http_), http_.get());
}

void TestWorld::Restart() {
    // Destroyed before StartEngine, which would otherwise build the new engine while the old one
    // still used the same folder.
    engine_.reset();
    StartEngine();
}

void TestWorld::Load(std::string_view sceneRelativePath) {
    const int index = engine_->AddSceneFile(fs::path(XPROMO_SOURCE_DIR) / sceneRelativePath);
    engine_->LoadScene(index);
}

platform::GameObject& TestWorld::Object(std::string_view path) const {
    platform::GameObject* object = engine_->FindObject(path);
    // Throwing names the missing path in the test's failure, where a null reference would just
    // crash.
    if (!object)
        throw std::runtime_error("no object at '" + std::string(path) + "'");
    return *object;
}

void TestWorld::SetReachable(bool reachable) {
    engine_->SetReachability(reachable ? platform::NetworkReachability::ReachableViaLocalAreaNetwork
                                       : platform::NetworkReachability::NotReachable);
}

std::vector<double> TestWorld::TimesOf(std::string_view text) const {
    std::vector<double> out;
    for (const host::LogRecord& r : Log().Records()) {
        // The whole text must match. Repeated records each add their time, in log order.
        if (r.text == text)
            out.push_back(r.time);
    }
    return out;
}

fs::path TestWorld::CacheFolder() const {
    return folder_.Path() / "WebViewData";
}
fs::path TestWorld::CataloguePath() const {
    return CacheFolder() / "webViewLinkData.csv";
}
fs::path TestWorld::ImagePath(int key) const {
    // Key 3 gives "3.jpg", whatever image format the bytes have.
    return CacheFolder() / (std::to_string(key) + ".jpg");
}

namespace {

void WriteFile(const fs::path& path, const char* data, std::size_t size) {
    // A fresh data folder may not hold the cache folder yet, and the stream does not create
    // folders.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // Catches a failed open as well, since the stream stays in its failed state through the write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void TestWorld::WriteCatalogue(std::string_view text) {
    WriteFile(CataloguePath(), text.data(), text.size());
}

void TestWorld::WriteImage(int key, const std::vector<std::uint8_t>& bytes) {
    WriteFile(ImagePath(key), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> TestWorld::ReadImage(int key) const {
    // Reads through the engine's file service, unlike the catalogue, which is read directly.
    return engine_->Files().ReadAllBytes(ImagePath(key));
}

bool TestWorld::HasCachedImage(int key) const {
    return fs::exists(ImagePath(key));
}

std::string TestWorld::ReadCatalogue() const {
    // Binary mode returns the line ends exactly as stored.
    std::ifstream in(CataloguePath(), std::ios::binary);
    if (!in)
        throw std::runtime_error("no cached catalogue at " + CataloguePath().string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TestWorld::SetStoredVersion(std::int32_t version) {
    // StoredVersion reads the same key, so the two must change together.
    engine_->Settings().SetInt("webView_Version", version);
}

std::optional<std::int32_t> TestWorld::StoredVersion() const {
    platform::SettingsStore& settings = engine_->Settings();
    // Tells a version that was never stored from a stored 0.
    if (!settings.HasKey("webView_Version"))
        return std::nullopt;
    return settings.GetInt("webView_Version");
}

::testing::AssertionResult HasLinesInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected) {
    // The search never goes back: for lines a, b, a, c and expected a, a, c it matches indexes 0,
    // 2 and 3.
    std::size_t at = 0;
    for (std::size_t e = 0; e < expected.size(); ++e) {
        while (at < lines.size() && lines[at] != expected[e])
            ++at;
        if (at == lines.size()) {
            auto failure = ::testing::AssertionFailure();
            failure << "expected line " << e << " \"" << expected[e]
                    << "\" not found in order; the log was:\n";
            for (const std::string& l : lines)
                failure << "  " << l << "\n";
            return failure;
        }
        // Moves past the match, so a line expected twice must also appear twice.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace xpromo::support
