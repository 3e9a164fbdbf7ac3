// `xpromo serve`: a content folder on loopback, its request log, and its stop on a signal.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "xpromo/host/net/content_server.h"

#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

TEST(Serve, AnswersAGetAndStopsOnSigterm) {
    apptest::TempDir temp;
    const fs::path content = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";
    // With a delay, so that the log shows the status sent and not the one not yet sent.
    apptest::Subprocess serve(
        {apptest::XpromoBinary().string(), "serve", content.string(), "--delay-ms", "20"},
        temp / "stderr.txt");
    const auto base = serve.ReadLine(10);
    ASSERT_TRUE(base) << "no base URL on stdout";
    ASSERT_EQ(base->rfind("http://127.0.0.1:", 0), 0u) << *base;

    httplib::Client client(*base);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const auto reply = client.Get("/moregames/ver.html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "1");
    const auto missing = client.Get("/moregames/nothing.csv");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(10), 0);
    std::ostringstream log;
    log << std::ifstream(temp / "stderr.txt").rdbuf();
    EXPECT_NE(log.str().find("GET /moregames/ver.html 200"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("GET /moregames/nothing.csv 404"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("warning"), std::string::npos) << log.str();
}

// A source folder has no pixel: the server answers the board's reports with 204 itself, and
// --access-log keeps what `xpromo stats` reads.
TEST(Serve, AnswersReportsAndLogsThemForStats) {
    apptest::TempDir temp;
    const fs::path content = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";
    apptest::Subprocess serve({apptest::XpromoBinary().string(), "serve", content.string(),
                               "--access-log", (temp / "access.log").string()},
                              temp / "stderr.txt");
    const auto base = serve.ReadLine(10);
    ASSERT_TRUE(base) << "no base URL on stdout";
    httplib::Client client(*base);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const auto tap = client.Get("/moregames/r.gif?e=tap&v=1&o=portrait&k=3&s=2");
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->status, 204);
    EXPECT_TRUE(tap->body.empty());
    ASSERT_TRUE(client.Get("/moregames/ver.html"));
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(10), 0);

    const apptest::CliRun stats =
        apptest::RunXpromo({"stats", (temp / "access.log").string(), "--json"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    EXPECT_NE(stats.out.find(R"("lines": {"failed":0,"malformed":0,"not_reports":1,"read":2,)"
                             R"("reports":1,"table_full":0})"),
              std::string::npos)
        << stats.out;
    EXPECT_NE(stats.out.find(R"({"impressions":0,"key":3,"tap_rate":null,"taps":1,"version":1})"),
              std::string::npos)
        << stats.out;
    EXPECT_EQ(apptest::RunXpromo({"serve", content.string(), "--access-log",
                                  (temp / "no-such-folder" / "a.log").string()})
                  .status,
              1);
}

TEST(Serve, WarnsAboutAFolderWithoutAVersion) {
    apptest::TempDir temp;
    fs::create_directories(temp / "content");
    apptest::Subprocess serve(
        {apptest::XpromoBinary().string(), "serve", (temp / "content").string()},
        temp / "stderr.txt");
    ASSERT_TRUE(serve.ReadLine(10));
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(10), 0);
    std::ostringstream log;
    log << std::ifstream(temp / "stderr.txt").rdbuf();
    EXPECT_NE(
        log.str().find("warning: '" + (temp / "content").string() + "' has no moregames/ver.html"),
        std::string::npos)
        << log.str();
}

}  // namespace
}  // namespace xpromo

namespace xpromo {
namespace {

// Twenty clients that sent half a request line and went quiet hold a worker each; a normal GET
// is still answered at once.
TEST(Serve, SlowClientsDoNotStarveANormalGet) {
    host::ContentServer server(fs::path(XPROMO_SOURCE_DIR) / "samples" / "content");
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::send(fd, "GET /more", 9, MSG_NOSIGNAL), 9);
    }
    httplib::Client client(server.BaseUrl());
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    const auto reply = client.Get("/moregames/ver.html");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
    for (int fd : slow)
        ::close(fd);
}

}  // namespace
}  // namespace xpromo
