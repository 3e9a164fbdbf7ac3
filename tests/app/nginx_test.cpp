// The board against a real static web server, the way a content team would publish a catalogue.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/board_pass.h"
#include "app/check.h"
#include "app/summary.h"
#include "host/files.h"
#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

// Each test talks to its own nginx on a loopback port. Start copies the sample catalogue into a
// temporary folder, writes the server's address into its CSV files, writes a configuration beside
// it and launches the process; SetUp repeats this until nginx_ is set or three attempts are used
// up. The test then reaches the server only through base_, first with a board pass and then with a
// check, and reads nginx's own access log from temp_. TearDown asks the process to stop before the
// folder goes away.
const fs::path kNginx = "/usr/sbin/nginx";

// A file that is missing or empty gives an empty string: inserting no characters only sets the
// fail bit of s, which str() ignores. That lets it be used in failure messages before a log
// exists.
std::string Slurp(const fs::path& path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

class Nginx : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kNginx))
            << kNginx << " is not installed; scripts/install-deps (make deps) installs it";
        // The port is free when picked but could be taken before nginx binds it: try again.
        for (int attempt = 0; attempt < 3 && !nginx_; ++attempt)
            Start();
        ASSERT_TRUE(nginx_) << "nginx did not start:\n" << Slurp(temp_ / "error.log");
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so there may be no
        // process here.
        if (!nginx_)
            return;
        nginx_->Signal(SIGTERM);
        EXPECT_TRUE(nginx_->Wait(10)) << "nginx did not stop on SIGTERM";
        nginx_.reset();  // kills and reaps it if it is still there
    }

    // Makes one attempt and reports it through nginx_, which stays null on failure. Each attempt
    // takes a new port, so everything that holds the address is built again.
    void Start() {
        const int port = apptest::FreeLoopbackPort();
        base_ = "http://127.0.0.1:" + std::to_string(port);
        const fs::path content = temp_ / "content";
        // A recursive copy without an overwrite option fails on files that exist, and the CSV
        // files of an earlier attempt would carry the old port with no placeholder left to
        // replace.
        fs::remove_all(content);
        fs::copy(fs::path(XPROMO_SOURCE_DIR) / "samples" / "content", content,
                 fs::copy_options::recursive);
        // A static host serves files as they are, so the catalogue carries the address itself.
        for (const auto& entry : fs::recursive_directory_iterator(content)) {
            if (entry.path().extension() != ".csv")
                continue;
            std::string text = host::ReadFileText(entry.path());
            // Each pass replaces one placeholder, 8 characters long, with an address that contains
            // none, so the loop ends.
            for (std::size_t at; (at = text.find("{{base}}")) != std::string::npos;) {
                text.replace(at, 8, base_);
            }
            host::WriteFileAtomic(entry.path(), std::string_view(text));
        }
        const std::string t = temp_.Path().string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before nginx reads it. With daemon and master process off, the started child
        // is the server itself and receives the signals directly. The temp paths keep nginx from
        // needing its default folders.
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
                                            << "  types { text/html html; text/csv csv; "
                                               "image/jpeg jpg; image/png png; }\n"
                                            << "  default_type application/octet-stream;\n"
                                            << "  server {\n"
                                            << "    listen 127.0.0.1:" << port << ";\n"
                                            << "    root " << content.string() << ";\n"
                                            << "  }\n"
                                            << "}\n";
        auto process = std::make_unique<apptest::Subprocess>(
            std::vector<std::string>{kNginx.string(), "-p", t + "/", "-c", t + "/nginx.conf", "-e",
                                     t + "/error.log"},
            temp_ / "stderr.log");
        // An answer on the port is not enough, because another program may have taken it; nginx
        // would then have exited. If either test fails, the local process object is destroyed on
        // return.
        if (apptest::WaitForPort(port, 10) && process->Running())
            nginx_ = std::move(process);
    }

    // Declared before nginx_, so it is destroyed after it and the server never outlives its files.
    apptest::TempDir temp_;
    std::string base_;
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
    ASSERT_EQ(r.requests.size(), 14u);
    for (const app::RequestLine& q : r.requests)
        EXPECT_EQ(q.status, 200) << q.url;
    // The 14 requests have to share one kept-open connection.
    EXPECT_EQ(r.connections, 1);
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

}  // namespace
