// Kills `xpromo board --fresh` with SIGKILL at random moments of its pass, many times over, and
// checks after each kill that the cache holds only whole files, that the settings file reads as
// a whole integer version, and that the next pass still reaches Shown.
//
//   XPROMO_CRASH_KILLS  number of kills (default 8: all of them fall in the pass's writes, which
//                       is what a torn file needs, in a few seconds; the bench runs 300)
//   XPROMO_CRASH_SEED   seed of the kill moments (default: random, printed)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/content/catalogue_check.h"
#include "tests/support/test_world.h"
#include "xpromo/host/net/content_server.h"
#include "xpromo/host/storage/files.h"

extern char** environ;

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// One run of the command, its output in a log file so a failure can show it.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(rc));
    }
    ~Child() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            Wait(std::chrono::seconds(5));
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The wait status once the child has ended, nullopt while it runs after `limit`.
    std::optional<int> Wait(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!status_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                status_ = status;
                break;
            }
            if (r < 0 && errno != EINTR)
                throw std::runtime_error("waitpid failed");
            if (Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return status_;
    }
    void Kill() { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("XPROMO_BUILD_DIR");
        ASSERT_TRUE(build && *build) << "XPROMO_BUILD_DIR is not set (ctest sets it)";
        xpromo_ = fs::path(build) / "app" / "xpromo";
        ASSERT_TRUE(fs::exists(xpromo_)) << xpromo_ << " is missing";

        const fs::path content = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";
        server_ = std::make_unique<host::ContentServer>(content);
        // A little latency spreads the pass over more moments worth killing.
        server_->SetDelayAll(2);
        const std::string base = server_->BaseUrl();

        // What the server serves, under the names the board caches it as.
        const std::string version = ReadText(content / "moregames" / "ver.html");
        servedVersion_ = std::stoi(version);
        const std::string csv =
            Replace(ReadText(content / "moregames" /
                             ("adsinfo_" + std::to_string(servedVersion_) + ".csv")),
                    "{{base}}", base);
        expected_["webViewLinkData.csv"] = csv;
        const app::CatalogueReport report = app::CheckCatalogue(csv, base);
        ASSERT_TRUE(report.Ok()) << "the sample catalogue should be clean";
        for (const app::CatalogueEntry& entry : report.entries) {
            ASSERT_EQ(entry.imageUrl.rfind(base, 0), 0u) << entry.imageUrl;
            expected_[std::to_string(entry.key) + ".jpg"] =
                ReadText(content / entry.imageUrl.substr(base.size() + 1));
        }
    }

    std::vector<std::string> Pass(bool fresh) const {
        std::vector<std::string> argv = {xpromo_.string(), "board",
                                         "--server",       server_->BaseUrl(),
                                         "--data",         (temp_.Path() / "data").string(),
                                         "--out",          (temp_.Path() / "out").string(),
                                         "--timeout",      "8"};
        if (fresh)
            argv.push_back("--fresh");
        return argv;
    }

    fs::path Log() const { return temp_.Path() / "pass.log"; }

    // Every file of the cache folder is a whole served file or a leftover temporary file of an
    // atomic write (which the board never reads: its names start with a dot).
    void ExpectWholeCache(const std::string& when) const {
        static const std::regex temporary(R"(\.(.+)\.tmp-[0-9]+-[0-9]+-[0-9]+)");
        const fs::path cache = temp_.Path() / "data" / "WebViewData";
        if (!fs::exists(cache))
            return;
        for (const auto& entry : fs::directory_iterator(cache)) {
            const std::string name = entry.path().filename().string();
            std::smatch m;
            if (std::regex_match(name, m, temporary)) {
                EXPECT_TRUE(expected_.count(m[1].str())) << when << ": stray temporary " << name;
                continue;
            }
            auto it = expected_.find(name);
            if (it == expected_.end()) {
                ADD_FAILURE() << when << ": unexpected file in the cache: " << name;
                continue;
            }
            EXPECT_TRUE(ReadText(entry.path()) == it->second)
                << when << ": " << name << " is not what the server serves ("
                << fs::file_size(entry.path()) << " bytes, served " << it->second.size() << ")";
        }
    }

    // The settings file opens as the next start opens it, and holds a whole integer. (Not
    // read-only: a kill while the store is set up can leave a write-ahead log that only a
    // writer may recover.)
    void ExpectReadableSettings(const std::string& when) const {
        const fs::path file = temp_.Path() / "data" / "settings.sqlite";
        if (!fs::exists(file))
            return;
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, &sqlite3_close);
        ASSERT_EQ(rc, SQLITE_OK) << when << ": settings file does not open: "
                                 << (db ? sqlite3_errmsg(db) : "");
        sqlite3_stmt* raw = nullptr;
        const char* sql =
            "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'settings'";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), SQLITE_OK)
            << when << ": " << sqlite3_errmsg(db);
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> tables(raw, &sqlite3_finalize);
        ASSERT_EQ(sqlite3_step(raw), SQLITE_ROW) << when << ": " << sqlite3_errmsg(db);
        if (sqlite3_column_int(raw, 0) == 0)
            return;  // killed before the table existed

        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = 'webView_Version'",
                                     -1, &raw, nullptr),
                  SQLITE_OK)
            << when << ": " << sqlite3_errmsg(db);
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> query(raw, &sqlite3_finalize);
        const int step = sqlite3_step(raw);
        ASSERT_TRUE(step == SQLITE_ROW || step == SQLITE_DONE)
            << when << ": " << sqlite3_errmsg(db);
        if (step == SQLITE_DONE)
            return;
        ASSERT_EQ(sqlite3_column_type(raw, 0), SQLITE_INTEGER)
            << when << ": webView_Version is not a whole integer";
        EXPECT_EQ(sqlite3_column_int64(raw, 0), servedVersion_) << when;
    }

    bool CacheComplete() const {
        const fs::path cache = temp_.Path() / "data" / "WebViewData";
        for (const auto& [name, bytes] : expected_) {
            std::error_code ec;
            if (fs::file_size(cache / name, ec) != bytes.size() || ec)
                return false;
        }
        return true;
    }

    struct Phases {
        Clock::duration settingsOpen;  // the settings file exists: the pass is about to start
        Clock::duration cacheComplete;
    };

    // When a whole fresh pass reaches its phases, counted from its start.
    Phases MeasurePhases() const {
        // Emptied here, not only by --fresh, so the files of an earlier pass do not count.
        fs::remove_all(temp_.Path() / "data");
        const auto start = Clock::now();
        Child child(Pass(true), Log());
        const fs::path settings = temp_.Path() / "data" / "settings.sqlite";
        std::optional<Clock::duration> open, complete;
        while (!complete && Clock::now() - start < std::chrono::seconds(15)) {
            if (!open && fs::exists(settings))
                open = Clock::now() - start;
            if (CacheComplete())
                complete = Clock::now() - start;
            if (child.Wait(std::chrono::microseconds(100)))
                break;
        }
        const auto status = child.Wait(std::chrono::seconds(15));
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "the whole pass failed\n"
            << LogTail();
        EXPECT_TRUE(open && complete) << "the whole pass did not fill the cache";
        return {open.value_or(Clock::duration{}),
                complete.value_or(std::chrono::milliseconds(100))};
    }

    std::string LogTail() const {
        const std::string log = ReadText(Log());
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }

    support::TempFolder temp_;
    fs::path xpromo_;
    std::unique_ptr<host::ContentServer> server_;
    std::map<std::string, std::string> expected_;
    int servedVersion_ = 0;
};

TEST_F(CrashTest, KilledAtRandomMomentsLeavesAWholeCacheAndTheNextPassIsShown) {
    const int kills = static_cast<int>(EnvNumber("XPROMO_CRASH_KILLS", 8));
    const auto seed = static_cast<unsigned>(EnvNumber("XPROMO_CRASH_SEED", std::random_device{}()));
    RecordProperty("seed", std::to_string(seed));
    std::cout << "kills: " << kills << ", seed: " << seed << "\n";

    // One whole pass tells when its writes happen here (the previews that follow write nothing
    // of the cache), so the kills spread over them, and a little beyond.
    // The fastest of three, since later passes run from a warm page cache.
    Phases phases = MeasurePhases();
    for (int i = 0; i < 2; ++i) {
        const Phases again = MeasurePhases();
        phases.settingsOpen = std::min(phases.settingsOpen, again.settingsOpen);
        phases.cacheComplete = std::min(phases.cacheComplete, again.cacheComplete);
    }
    ASSERT_FALSE(HasFailure());
    auto micros = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    const long from = micros(phases.settingsOpen) * 4 / 5;
    const long to = micros(phases.cacheComplete) * 11 / 10;
    std::cout << "settings open after " << micros(phases.settingsOpen) / 1000.0
              << " ms, cache complete after " << micros(phases.cacheComplete) / 1000.0 << " ms\n";

    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(from, to);
    int interrupted = 0;
    for (int i = 0; i < kills && !HasFatalFailure(); ++i) {
        const auto at = std::chrono::microseconds(moment(random));
        const std::string when = "kill " + std::to_string(i) + " at " +
                                 std::to_string(at.count() / 1000.0) + " ms (seed " +
                                 std::to_string(seed) + ")";
        {
            Child child(Pass(true), Log());
            if (!child.Wait(at))
                child.Kill();
            ASSERT_TRUE(child.Wait(std::chrono::seconds(5))) << when << ": child did not end";
        }
        interrupted += !CacheComplete();
        ExpectWholeCache(when);
        ExpectReadableSettings(when);

        Child next(Pass(false), Log());
        const auto status = next.Wait(std::chrono::seconds(15));
        ASSERT_TRUE(status) << when << ": the next pass did not end within 15 s";
        ASSERT_TRUE(WIFEXITED(*status)) << when << ": the next pass died";
        ASSERT_EQ(WEXITSTATUS(*status), 0) << when << ": the next pass was not Shown\n"
                                           << LogTail();
        ExpectWholeCache(when + ", after the next pass");
    }
    std::cout << interrupted << " of " << kills << " kills left the cache incomplete\n";
    // Kills that all came after the last write would test nothing.
    EXPECT_GE(interrupted, kills / 3);
}

}  // namespace
}  // namespace xpromo
