/*
 * Starts the serve command as a child process on the sample content, takes the address from the
 * first line it prints, asks for one file that exists and one that does not, then ends it with
 * SIGTERM and checks the request log it wrote to stderr.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

TEST(Serve, AnswersAGetAndStopsOnSigterm) {
    apptest::TempDir temp;
    const fs::path content = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";
    apptest::Subprocess serve({apptest::XpromoBinary().string(), "serve", content.string()},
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
    // Waiting comes before reading the log: once the child has exited, nothing more is written to
    // the file.
    EXPECT_EQ(serve.Wait(10), 0);
    std::ostringstream log;
    log << std::ifstream(temp / "stderr.txt").rdbuf();
    EXPECT_NE(log.str().find("GET /moregames/ver.html 200"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("GET /moregames/nothing.csv 404"), std::string::npos) << log.str();
}

}  // namespace
