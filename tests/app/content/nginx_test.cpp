// The board against a real static web server, with the catalogue published and the server
// block deployed the way a content team would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "app/board/board_pass.h"
#include "app/board/summary.h"
#include "app/content/check.h"
#include "app/content/publish.h"
#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

// Runs a real nginx on a free loopback port, with the repository's server block adapted to a
// temporary folder, and sends board passes, checks and plain HTTP requests through it. The fixture
// picks the port, fills the content folder for that address, writes the configuration and then
// starts the process, in that order, because each step uses the one before. The tests judge the
// results from the client side and from nginx's access log, which the stats command turns into
// counts. That log and the board's data folder last for a whole test, so passes within one test
// build on each other.
const fs::path kNginx = "/usr/sbin/nginx";

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// a comparison with "" does not prove that the file exists.
std::string Slurp(const fs::path& path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// GoogleTest makes a new fixture object for each test, so port, folder, log and nginx process are
// not shared between tests.
class Nginx : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kNginx))
            << kNginx << " is not installed; scripts/install-deps (make deps) installs it";
        // The port is free when picked but could be taken before nginx binds it: try again.
        for (int attempt = 0; attempt < 3 && !nginx_; ++attempt)
            Start();
        // A fatal failure in SetUp keeps the test body from running, so tests can use base_
        // without asking whether a server is there.
        ASSERT_TRUE(nginx_) << "nginx did not start:\n" << Slurp(temp_ / "error.log");
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no process to signal.
        if (!nginx_)
            return;
        nginx_->Signal(SIGTERM);
        EXPECT_TRUE(nginx_->Wait(10)) << "nginx did not stop on SIGTERM";
        nginx_.reset();  // kills and reaps it if it is still there
    }

    // The content folder nginx serves: the sample as `xpromo publish` writes it for this host,
    // or, with `published_` false, the sample copied as it is.
    void PrepareContent(const fs::path& content) {
        // A second start attempt finds the folder of the first one, published for a port that is
        // no longer used, so it is emptied and filled again.
        fs::remove_all(content);
        const fs::path sample = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";
        if (!published_) {
            fs::copy(sample, content, fs::copy_options::recursive);
            return;
        }
        app::PublishOptions publish;
        publish.source = sample;
        publish.dest = content;
        // Publishing writes this address into the catalogue, so base_ must be set before this
        // function is called.
        publish.base = base_;
        std::ostringstream out;
        ASSERT_EQ(app::RunPublish(publish, out), 0) << out.str();
    }

    void Start() {
        const int port = apptest::FreeLoopbackPort();
        // Set anew on each attempt, since each picks its own port.
        base_ = "http://127.0.0.1:" + std::to_string(port);
        const fs::path content = temp_ / "content";
        PrepareContent(content);
        // The server block a content team would deploy, on this test's port and folder.
        std::string server = host::ReadFileText(fs::path(XPROMO_SOURCE_DIR) / "deploy/nginx.conf");
        // Changes the first match only and fails when there is none, so an edit to
        // deploy/nginx.conf that renames one of these directives shows up here instead of leaving
        // nginx on port 80 or on a system folder.
        auto replace = [&server](const std::string& from, const std::string& to) {
            const std::size_t at = server.find(from);
            ASSERT_NE(at, std::string::npos) << "deploy/nginx.conf has no '" << from << "'";
            server.replace(at, from.size(), to);
        };
        replace("listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
        replace("root /var/www/xpromo;", "root " + content.string() + ";");
        const std::string t = temp_.Path().string();
        // Replaces only the directive's name and path, so whatever follows them on that line of
        // the deployed file stays in force.
        replace("access_log /var/log/nginx/xpromo.access.log", "access_log " + t + "/access.log");
        // "daemon off" and "master_process off" keep nginx a single foreground process, so the
        // Subprocess object holds nginx itself and SIGTERM reaches it. Log, pid and temporary
        // paths move into the test's folder because the built-in ones may need root. The server
        // block goes inside http, where nginx requires it. The stream is a temporary, so the file
        // is closed before nginx reads it.
        std::ofstream(temp_ / "nginx.conf") << "daemon off;\n"
                                            << "master_process off;\n"
                                            << "pid " << t << "/nginx.pid;\n"
                                            << "error_log " << t << "/error.log warn;\n"
                                            << "events { worker_connections 64; }\n"
                                            << "http {\n"
                                            << "  access_log " << t << "/access.log;\n"
                                            << "  client_body_temp_path " << t << "/body;\n"
                                            << "  proxy_temp_path " << t << "/proxy;\n"
                                            << "  fastcgi_temp_path " << t << "/fastcgi;\n"
                                            << "  uwsgi_temp_path " << t << "/uwsgi;\n"
                                            << "  scgi_temp_path " << t << "/scgi;\n"
                                            << server << "}\n";
        // "-e" names the error log used before the configuration is read; without it nginx would
        // first try its built-in path.
        auto process = std::make_unique<apptest::Subprocess>(
            std::vector<std::string>{kNginx.string(), "-p", t + "/", "-c", t + "/nginx.conf", "-e",
                                     t + "/error.log"},
            temp_ / "stderr.log");
        // An open port is not enough: another program may have taken it first, in which case nginx
        // fails to bind and exits. Only if the process also still runs is it kept; otherwise
        // nginx_ stays null and SetUp tries another port.
        if (apptest::WaitForPort(port, 10) && process->Running())
            nginx_ = std::move(process);
    }

    // Read while the content is prepared, so a derived fixture must change it before it calls
    // Nginx::SetUp.
    bool published_ = true;
    apptest::TempDir temp_;
    std::string base_;
    // Declared after temp_, so it is destroyed first and nginx is gone before the folder it writes
    // to.
    std::unique_ptr<apptest::Subprocess> nginx_;
};

TEST_F(Nginx, BoardPassIsShownAndTheServerChecksOut) {
    app::BoardPassOptions o;
    o.serverUrl = base_;
    o.dataFolder = temp_ / "data";
    o.outFolder = temp_ / "out";
    o.timeoutSeconds = 8;
    const app::BoardPassResult r = app::RunBoardPass(o);
    ASSERT_EQ(r.state, app::PassState::Shown) << app::ToJson(r).dump(1);
    // Fourteen fits the version, the catalogue and one image for each of the 12 entries.
    ASSERT_EQ(r.requests.size(), 14u);
    for (const app::RequestLine& q : r.requests)
        EXPECT_EQ(q.status, 200) << q.url;
    // All requests share one kept-alive connection; a server that closed it after each reply would
    // raise this number.
    EXPECT_EQ(r.connections, 1);
    // Nine slots: the featured one, which holds key 0, and eight buttons.
    ASSERT_EQ(r.portrait.size(), 9u);
    EXPECT_EQ(r.portrait[0].link, base_ + "/games/0.html");
    EXPECT_NE(Slurp(temp_ / "access.log").find("GET /moregames/ver.html HTTP/1.1\" 200"),
              std::string::npos);

    app::CheckOptions check;
    check.serverUrl = base_;
    check.timeoutSeconds = 5;
    std::ostringstream out;
    EXPECT_EQ(app::RunCheck(check, out), 0) << out.str();
    EXPECT_EQ(out.str(), "ok: 12 entries\n");
}

// The board's traffic: the version revalidated on every pass, the rest cached for long, the
// catalogue compressed.
TEST_F(Nginx, DeployedServerBlockSendsTheCacheHeaders) {
    httplib::Client client(base_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const struct {
        const char* path;
        const char* cacheControl;
    } cases[] = {
        {"/moregames/ver.html", "no-cache"},
        {"/moregames/adsinfo_1.csv", "public, max-age=31536000, immutable"},
        {"/moregames/images/0.jpg", "public, max-age=31536000, immutable"},
        {"/moregames/r.gif?e=tap&v=1&o=portrait&k=0&s=0", "no-store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // nginx compresses only for a client that asks for it, so the header is set by hand for
        // each path.
        const auto reply = client.Get(c.path, httplib::Headers{{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Cache-Control"), c.cacheControl);
        // Only the catalogue has to arrive compressed; for the other paths the encoding is left
        // open.
        if (std::string(c.path).ends_with(".csv")) {
            EXPECT_EQ(reply->get_header_value("Content-Encoding"), "gzip");
        }
    }
}

// Reports counted from nginx's own log, for the passes and taps made here.
class NginxReports : public Nginx {
protected:
    app::BoardPassResult Pass(std::optional<bool> report, std::vector<std::string> taps,
                              bool landscape = false, bool offline = false) {
        app::BoardPassOptions o;
        o.serverUrl = base_;
        o.dataFolder = temp_ / "data";
        o.outFolder.clear();
        o.timeoutSeconds = 8;
        o.report = report;
        o.taps = std::move(taps);
        o.offline = offline;
        if (landscape) {
            o.screenWidth = 1920;
            o.screenHeight = 1080;
        }
        app::BoardPassResult r = app::RunBoardPass(o);
        EXPECT_EQ(r.state, app::PassState::Shown) << app::ToJson(r).dump(1);
        for (const app::RequestLine& q : r.requests)
            answered_ += q.done && q.status == 200 && q.url.find("/r.gif?") != std::string::npos;
        return r;
    }
    // What a pass showed and what its taps opened, added to `counts` (key -> impressions, taps).
    static void Expect(const app::BoardPassResult& r, const std::vector<std::string>& taps,
                       std::map<int, std::pair<int, int>>& counts) {
        for (const app::SlotInfo& s : r.ActiveSlots())
            ++counts[s.key.value_or(-1)].first;
        for (const std::string& tap : taps) {
            for (const app::SlotInfo& s : r.ActiveSlots()) {
                if (s.name == tap)
                    ++counts[s.key.value_or(-1)].second;
            }
        }
    }
    nlohmann::json Stats() {
        // nginx writes a request's log line after its reply has gone out, so the pass can end
        // before the line of its last report is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReportLines() < answered_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const apptest::CliRun r =
            apptest::RunXpromo({"stats", (temp_ / "access.log").string(), "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
    static std::map<int, std::pair<int, int>> Counted(const nlohmann::json& stats) {
        std::map<int, std::pair<int, int>> counts;
        for (const auto& row : stats["rows"]) {
            EXPECT_EQ(row["version"], 1);
            counts[row["key"].get<int>()] = {row["impressions"].get<int>(), row["taps"].get<int>()};
        }
        return counts;
    }
    std::string AccessLog() { return Slurp(temp_ / "access.log"); }
    int ReportLines() {
        const std::string log = AccessLog();
        int n = 0;
        for (std::size_t at = log.find("/r.gif?"); at != std::string::npos;
             at = log.find("/r.gif?", at + 1))
            ++n;
        return n;
    }
    // Reports the passes made here that the server answered.
    int answered_ = 0;
};

TEST_F(NginxReports, StatsOverNginxsLogCountExactlyThePassesAndTaps) {
    std::map<int, std::pair<int, int>> expected;
    const std::vector<std::string> taps1 = {"Featured", "Button03"};
    Expect(Pass(true, taps1), taps1, expected);
    const std::vector<std::string> taps2 = {"Button01", "Button08", "Button01"};
    // Reporting is not mentioned here and still happens, which shows that the first pass's choice
    // was kept. Button01 is tapped twice and must count twice.
    Expect(Pass(std::nullopt, taps2, true), taps2, expected);
    Expect(Pass(std::nullopt, {}), {}, expected);
    const nlohmann::json stats = Stats();
    EXPECT_EQ(Counted(stats), expected);
    // One report per pass for all its impressions together, and one per tap: 3 passes, then 2 + 3
    // taps. The rows still count an impression for each slot.
    EXPECT_EQ(stats["lines"]["reports"], 3 + 5);
    EXPECT_EQ(stats["lines"]["failed"], 0);
    EXPECT_EQ(stats["lines"]["malformed"], 0);
    // The pixel went out with 200 and nothing that lets a cache keep it.
    EXPECT_NE(AccessLog().find("&s=0 HTTP/1.1\" 200 43 "), std::string::npos) << AccessLog();
}

TEST_F(NginxReports, WithReportsOffNginxsLogHoldsNoReport) {
    // No choice has been made in this new data folder, so reporting is off; the second pass turns
    // it off outright.
    Pass(std::nullopt, {"Featured", "Button02"});
    Pass(false, {"Featured"}, true);
    const std::string log = AccessLog();
    // Shows that the passes did reach nginx; without it, a log with no reports in it would prove
    // nothing.
    EXPECT_NE(log.find("/moregames/ver.html"), std::string::npos);
    EXPECT_EQ(log.find("r.gif"), std::string::npos) << log;
    EXPECT_EQ(Stats()["lines"]["reports"], 0);
}

// Offline, the reports wait in the queue (bounded at 100, the oldest dropped) and go out at the
// next pass that reaches the server.
TEST_F(NginxReports, ReportsQueuedOfflineAreSentAtTheNextPass) {
    std::map<int, std::pair<int, int>> expected;
    // This pass turns reporting on and also fills the data folder, from which the offline pass
    // below can show its board.
    Expect(Pass(true, {}), {}, expected);
    const std::vector<std::string> taps = {"Button02"};
    Expect(Pass(std::nullopt, taps, false, true), taps, expected);
    const fs::path queue = temp_ / "data" / "board_reports.txt";
    const std::string queued = Slurp(queue);
    // One line for the impressions and one for the tap, both still waiting.
    EXPECT_EQ(std::count(queued.begin(), queued.end(), '\n'), 2) << queued;
    EXPECT_EQ(Stats()["lines"]["reports"], 1);  // only the first pass's, so far
    // Sends the two waiting reports and its own, which brings the log to 1 + 2 + 1 = 4 reports.
    Expect(Pass(std::nullopt, {}), {}, expected);
    EXPECT_EQ(Counted(Stats()), expected);
    EXPECT_EQ(Slurp(queue), "");

    // 150 queued reports of an older version: the newest 100 (with this pass's impression)
    // are sent.
    std::string old;
    // Keys 0 to 149 in the order of their age, so the keys that arrive tell which lines were
    // dropped.
    for (int i = 0; i < 150; ++i)
        old += "e=tap&v=0&o=portrait&k=" + std::to_string(i) + "&s=1\n";
    host::WriteFileAtomic(queue, old);
    Pass(std::nullopt, {});
    const nlohmann::json stats = Stats();
    // The 150 lines and this pass's impression make 151. The oldest 51, keys 0 to 50, are dropped,
    // and 100 join the 4 sent earlier.
    EXPECT_EQ(stats["lines"]["reports"], 4 + 100);
    int oldTaps = 0;
    for (const auto& row : stats["rows"]) {
        if (row["version"] == 0) {
            EXPECT_GE(row["key"].get<int>(), 51);
            oldTaps += row["taps"].get<int>();
        }
    }
    // Keys 51 to 149 are 99 taps; the hundredth report is the new impression, which has version 1.
    EXPECT_EQ(oldTaps, 99);
}

// A checkout's files that reached the served folder some other way than publish.
TEST_F(Nginx, DeployedServerBlockServesNothingHidden) {
    const fs::path content = temp_ / "content";
    // These files are added while nginx runs. It looks them up on disk for each request, so no
    // restart is needed.
    fs::create_directories(content / ".git");
    host::WriteFileAtomic(content / ".git/HEAD", std::string_view("ref: refs/heads/main\n"));
    host::WriteFileAtomic(content / ".env", std::string_view("TOKEN=secret\n"));
    host::WriteFileAtomic(content / "moregames/images/.0.jpg.tmp-1-2-3", std::string_view("x"));
    httplib::Client client(base_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    // "%2e" is an encoded dot, and "/games/../.git/HEAD" comes down to "/.git/HEAD". nginx decodes
    // and normalises a path before it matches locations, so both spellings must meet the same rule
    // as the plain ones.
    for (const char* path : {"/.git/HEAD", "/.env", "/%2eenv", "/moregames/images/.0.jpg.tmp-1-2-3",
                             "/games/../.git/HEAD"}) {
        SCOPED_TRACE(path);
        const auto reply = client.Get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
        EXPECT_EQ(reply->body.find("secret"), std::string::npos);
        EXPECT_EQ(reply->body.find("refs/heads"), std::string::npos);
    }
    // An ordinary image from the folder that also holds the hidden temporary file is still served,
    // so the 404s come from the names and not from a server that refuses everything.
    const auto image = client.Get("/moregames/images/0.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
}

class NginxServingTheSampleAsItIs : public Nginx {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which fills the content folder and starts nginx.
        published_ = false;
        Nginx::SetUp();
    }
};

// A host serving a source catalogue sends the placeholder that only `xpromo serve` fills in.
TEST_F(NginxServingTheSampleAsItIs, CheckReportsThePlaceholderLeft) {
    app::CheckOptions check;
    check.serverUrl = base_;
    check.timeoutSeconds = 5;
    std::ostringstream out;
    EXPECT_EQ(app::RunCheck(check, out), 1);
    EXPECT_NE(out.str().find(base_ + "/moregames/adsinfo_1.csv:2: image URL "
                                     "\"{{base}}/moregames/images/0.jpg\" still holds the "
                                     "placeholder {{base}}"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("ok:"), std::string::npos);
}

}  // namespace
}  // namespace xpromo
