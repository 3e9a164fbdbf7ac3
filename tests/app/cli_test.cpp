// The command line: usage errors, help, and what it never prints.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/net/content_server.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

using apptest::CliRun;
using apptest::RunXpromo;

TEST(Cli, BadUsageExitsWithTwoAndSaysWhy) {
    const std::string source = XPROMO_SOURCE_DIR;
    const struct {
        std::vector<std::string> args;
        std::string mention;
    } cases[] = {
        {{}, "subcommand"},
        {{"launch"}, "subcommand"},
        {{"board", "--screen", "1080"}, "WIDTHxHEIGHT"},
        {{"board", "--screen", "0x1920"}, "WIDTHxHEIGHT"},
        {{"board", "--screen", "1080x"}, "WIDTHxHEIGHT"},
        {{"board", "--screen", "1080x1920x3"}, "WIDTHxHEIGHT"},
        {{"board", "--screen", "-1x5"}, "WIDTHxHEIGHT"},
        {{"board", "--timeout", "0"}, "--timeout"},
        {{"board", "--timeout", "soon"}, "--timeout"},
        {{"board", "--timeout", "nan"}, "--timeout"},
        {{"check", "--server", "http://h", "--timeout", "inf"}, "--timeout"},
        {{"board", "--server", ""}, "--server: server address is empty"},
        {{"board", "--server", "file:///etc"}, "is not an http or https URL"},
        {{"check", "--server", "ftp://h/"}, "is not an http or https URL"},
        {{"board", "--data", ""}, "--data"},
        {{"board", "--scene", "/nonexistent/scene.json"}, "/nonexistent/scene.json"},
        {{"board", "--server", "http://127.0.0.1:1", "--content", source}, "--content"},
        {{"serve"}, "DIR"},
        {{"serve", "/nonexistent/content"}, "/nonexistent/content"},
        {{"serve", source, "--port", "70000"}, "--port"},
        {{"check"}, "FILE"},
        {{"check", source + "/CMakeLists.txt", "--server", "http://127.0.0.1:1"}, "--server"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const CliRun r = RunXpromo(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
    }
}

// Credentials in --server reach the server, never the output.
TEST(Cli, CredentialsInTheServerAddressAreNotPrinted) {
    host::ContentServer server(fs::path(XPROMO_SOURCE_DIR) / "samples" / "content");
    apptest::TempDir temp;
    const std::string url = "http://player:s3cret@127.0.0.1:" + std::to_string(server.Port());
    const CliRun board = RunXpromo({"board", "--quiet", "--json", "--server", url, "--data",
                                    (temp / "data").string(), "--out", (temp / "out").string()});
    EXPECT_EQ(board.status, 0) << board.out << board.err;
    EXPECT_EQ(board.out.find("s3cret"), std::string::npos) << board.out;
    EXPECT_NE(board.out.find("http://***@127.0.0.1:"), std::string::npos) << board.out;
    const CliRun check = RunXpromo({"check", "--server", url + "/nothing"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out.find("s3cret"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("***@"), std::string::npos) << check.out;
}

TEST(Cli, VersionUnknownSubcommandsAndAMissingCheckTarget) {
    std::string version = host::ReadFileText(fs::path(XPROMO_SOURCE_DIR) / "VERSION");
    version.erase(version.find_last_not_of("\r\n") + 1);
    const CliRun v = RunXpromo({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "xpromo " + version + "\n");

    const CliRun unknown = RunXpromo({"launch", "--fast"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(
        unknown.err.rfind("xpromo: unknown subcommand 'launch'; the subcommands are board, ", 0),
        0u)
        << unknown.err;
    EXPECT_NE(unknown.err.find("publish"), std::string::npos) << unknown.err;

    const CliRun check = RunXpromo({"check"});
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.err.rfind("check: give a catalogue FILE or --server URL\n", 0), 0u)
        << check.err;
}

// A port someone else holds is named as such, with a free one to try.
TEST(Cli, ServeOnABusyPortSaysSoAndSuggestsAnother) {
    const fs::path content = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";
    host::ContentServer other(content);
    const CliRun r = RunXpromo({"serve", content.string(), "--port", std::to_string(other.Port())});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot listen on 127.0.0.1:" + std::to_string(other.Port()) +
                         ": the port is in use"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("e.g. --port "), std::string::npos) << r.err;
}

TEST(Cli, EverySubcommandHasHelp) {
    for (const char* sub : {"board", "serve", "check", "publish", "play"}) {
        SCOPED_TRACE(sub);
        const CliRun r = RunXpromo({sub, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("xpromo ") + sub), std::string::npos) << r.out;
    }
    // The outcome rules are part of the board's help.
    const CliRun board = RunXpromo({"board", "--help"});
    for (const char* word : {"Shown", "Given up", "Stalled", "Timed out", "--json"}) {
        EXPECT_NE(board.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace xpromo
