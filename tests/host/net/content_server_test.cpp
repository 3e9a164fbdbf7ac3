// The content server seen from a plain HTTP client that sends paths exactly as written.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "tests/support/scoped_zone.h"
#include "xpromo/host/net/access_log.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using nettest::Site;
using nettest::TempFolder;

// Checks a content server over real loopback connections: what it serves and under which type, how
// it fills in catalogues, which paths it refuses, how configured faults change a reply and what
// gets recorded. Most tests build a Site, which creates a temporary folder and starts a server on
// it, then add files or faults and send requests through the client made here. Keep-alive lets one
// client's requests share a connection, which the fault test counts. The log line formatter is
// tested without a server.
httplib::Client ClientFor(const host::ContentServer& server) {
    httplib::Client client("127.0.0.1", server.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    client.set_keep_alive(true);
    return client;
}

TEST(ContentServer, ServesFilesWithTheirContentType) {
    Site site;
    site.folder.Write("moregames/ver.html", "4");
    site.folder.Write("notes.txt", "n");
    site.folder.Write("moregames/adsinfo_4.csv", "c");
    site.folder.Write("img/a.jpg", "j");
    site.folder.Write("img/b.PNG", "p");
    site.folder.Write("blob.bin", "b");
    site.folder.Write("moregames/r.gif", "g");
    auto client = ClientFor(*site.server);

    struct Case {
        std::string path;
        std::string type;
        std::string body;
    };
    // The type follows the file extension, since the one-letter bodies give nothing to go by.
    // Letter case does not matter, so b.PNG is image/png, and .bin falls back to
    // application/octet-stream. The comparison is exact: a charset added to text/html would fail.
    const std::vector<Case> cases = {
        {"/moregames/ver.html", "text/html", "4"},
        {"/notes.txt", "text/plain", "n"},
        {"/moregames/adsinfo_4.csv", "text/csv", "c"},
        {"/img/a.jpg", "image/jpeg", "j"},
        {"/img/b.PNG", "image/png", "p"},
        {"/moregames/r.gif", "image/gif", "g"},
        {"/blob.bin", "application/octet-stream", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path.c_str());
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        EXPECT_EQ(res->body, c.body);
    }
}

TEST(ContentServer, CataloguesGetTheBaseAddress) {
    Site site;
    // The placeholder is replaced wherever it stands, three times here: in front of two paths and
    // as a whole field. The same text in the .txt file below has to come back unchanged.
    site.folder.Write("moregames/adsinfo_1.csv",
                      "0,Game,{{base}}/img/0.png,{{base}}/play\n1,{{base}},x,y\n");
    site.folder.Write("readme.txt", "{{base}}");
    auto client = ClientFor(*site.server);
    const std::string base = site.server->BaseUrl();
    EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(site.server->Port()));

    auto csv = client.Get("/moregames/adsinfo_1.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->body, "0,Game," + base + "/img/0.png," + base + "/play\n1," + base + ",x,y\n");
    auto txt = client.Get("/readme.txt");
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->body, "{{base}}");
}

// Written as web servers write it, values from outside escaped so that none can end a field
// or the line.
TEST(AccessLog, CombinedLineOfARecord) {
    // The line carries local time with its offset, so the zone is pinned: 16:58:52 UTC becomes
    // 17:58:52 +0100, Berlin being on winter time in December.
    support::ScopedZone zone("Europe/Berlin");
    host::AccessRecord r;
    r.remoteAddress = "127.0.0.1";
    r.time = std::chrono::system_clock::from_time_t(1798131532);  // 2026-12-24 16:58:52 UTC
    r.method = "GET";
    r.target = "/moregames/r.gif?e=tap&v=1&o=portrait&k=0&s=0";
    r.version = "HTTP/1.1";
    r.status = 204;
    EXPECT_EQ(host::CombinedLogLine(r),
              "127.0.0.1 - - [24/Dec/2026:17:58:52 +0100] \"GET "
              "/moregames/r.gif?e=tap&v=1&o=portrait&k=0&s=0 HTTP/1.1\" 204 0 \"-\" \"-\"");
    // Quote, backslash, newline, DEL and both bytes of the UTF-8 letter become \x with two
    // upper-case hex digits. Escaping the backslash too keeps a client's own "\x22" apart from an
    // escape made by the log.
    r.target = "/a\"b\\c\n\x7f\xc3\xa9";
    r.userAgent = "agent \"1\"";
    r.referer = "http://x/";
    r.bodyBytes = 43;
    EXPECT_EQ(host::CombinedLogLine(r),
              "127.0.0.1 - - [24/Dec/2026:17:58:52 +0100] \"GET "
              "/a\\x22b\\x5Cc\\x0A\\x7F\\xC3\\xA9 HTTP/1.1\" 204 43 \"http://x/\" "
              "\"agent \\x221\\x22\"");
}

TEST(ContentServer, AnsweredRequestsGoToTheAccessLog) {
    Site site;
    site.folder.Write("moregames/ver.html", "4");
    // The log lies beside the served folder, so TempFolder does not delete it. The path leads
    // through that folder and resolves only while the folder exists, so the removal below has to
    // come before site ends.
    const fs::path log = site.folder.Path() / "../access-log-of-this-test.log";
    site.server->SetAccessLog(std::make_shared<host::AccessLogFile>(log));
    site.server->SetFault("/held", host::ContentFault::DropConnection());
    auto client = ClientFor(*site.server);
    ASSERT_TRUE(client.Get("/moregames/ver.html?e=show&k=1,2", {{"User-Agent", "game/1"}}));
    ASSERT_TRUE(client.Get("/nothing"));
    auto dropped = ClientFor(*site.server);
    EXPECT_FALSE(dropped.Get("/held"));  // no reply, no line
    site.server.reset();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Removed before the assertions, since a failing ASSERT returns at once and would leave the
    // file behind.
    fs::remove(log);
    ASSERT_EQ(lines.size(), 2u);
    // Date, time and offset differ from run to run and are checked by shape; group 1 holds the
    // rest of the line for an exact comparison.
    const std::regex stamp(
        R"(^127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamp)) << lines[0];
    // The target as the client sent it: this client escapes the comma.
    EXPECT_EQ(m[1].str(),
              "\"GET /moregames/ver.html?e=show&k=1%2C2 HTTP/1.1\" 200 1 \"-\" \"game/1\"");
    ASSERT_TRUE(std::regex_match(lines[1], m, stamp)) << lines[1];
    EXPECT_TRUE(m[1].str().starts_with("\"GET /nothing HTTP/1.1\" 404 ")) << lines[1];
}

TEST(ContentServer, NothingOutsideTheFolderIsServed) {
    TempFolder outside;
    outside.Write("secret.txt", "secret");
    Site site;
    site.folder.Write("sub/inner.txt", "inner");
    fs::create_directory_symlink(outside.Path(), site.folder.Path() / "out");
    fs::create_symlink(outside.Path() / "secret.txt", site.folder.Path() / "escape.txt");
    fs::create_symlink(site.folder.Path() / "sub" / "inner.txt", site.folder.Path() / "alias.txt");
    auto client = ClientFor(*site.server);

    struct Case {
        std::string path;
        int status;
    };
    const std::string self = site.folder.Path().filename().string();
    const std::string other = outside.Path().filename().string();  // beside the folder
    const std::vector<Case> cases = {
        {"/sub/inner.txt", 200},
        {"//sub//inner.txt", 200},
        {"/alias.txt", 200},  // a link that stays inside
        {"/../" + self + "/sub/inner.txt", 404},
        {"/../" + other + "/secret.txt", 404},
        {"/sub/../../" + other + "/secret.txt", 404},
        {"/%2e%2e/" + other + "/secret.txt", 404},
        {"/sub/%2E%2E/sub/inner.txt", 404},
        {"/./sub/inner.txt", 404},
        {"/out/secret.txt", 404},
        {"/escape.txt", 404},
        {"/sub", 404},
        {"/", 404},
        {"/etc/passwd", 404},
        {"/sub/inner.txt%00.png", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path.c_str());
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        // The served cases all lead to the same file. For the others the body may not even repeat
        // the requested path, since some of those paths contain "secret" themselves.
        if (c.status == 200) {
            EXPECT_EQ(res->body, "inner");
        } else {
            EXPECT_EQ(res->body.find("secret"), std::string::npos);
        }
    }
}

TEST(ContentServer, FaultsShapeTheReplyAndAreRecorded) {
    Site site;
    site.folder.Write("moregames/ver.html", "9");
    site.folder.Write("img/0.png", "png bytes");
    host::ContentFault empty;
    empty.hasBody = true;  // an empty reply although the file exists
    site.server->SetFault("/moregames/ver.html", empty);
    site.server->SetFault("/old.png", host::ContentFault::RedirectTo("/img/0.png"));
    // Without hasBody or a text of its own, a fault with an error status sends the standard status
    // line as its body.
    host::ContentFault busy;
    busy.status = 503;
    busy.delayMs = 50;
    site.server->SetFault("/img/0.png", busy);
    auto client = ClientFor(*site.server);

    auto ver = client.Get("/moregames/ver.html");
    ASSERT_TRUE(ver);
    EXPECT_EQ(ver->status, 200);
    EXPECT_EQ(ver->body, "");
    // This client does not follow redirects unless told to, so the 302 itself is seen and
    // /img/0.png is not requested yet.
    auto old = client.Get("/old.png");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 302);
    EXPECT_EQ(old->get_header_value("Location"), "/img/0.png");
    auto img = client.Get("/img/0.png");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->status, 503);
    EXPECT_EQ(img->body, "503 Service Unavailable\n");

    site.server->ClearFaults();
    site.server->SetDelayAll(20);
    auto again = client.Get("/img/0.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, "png bytes");

    const auto requests = site.server->Requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::vector<std::pair<std::string, int>> expected = {
        {"/moregames/ver.html", 200}, {"/old.png", 302}, {"/img/0.png", 503}, {"/img/0.png", 200}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].path, expected[i].first);
        EXPECT_EQ(requests[i].status, expected[i].second);
        if (i > 0) {
            EXPECT_GE(requests[i].time, requests[i - 1].time);
        }
    }
    EXPECT_GE(requests[0].time, 0.0);
    EXPECT_EQ(site.server->ConnectionsAccepted(), 1);  // keep-alive across all four
}

TEST(ContentServer, StoppingReleasesHeldRequests) {
    Site site;
    site.server->SetFault("/hold.html", host::ContentFault::NeverAnswer());
    host::ContentFault slow;
    slow.delayMs = 60'000;
    site.server->SetFault("/slow.html", slow);

    std::vector<std::thread> callers;
    // Starts at 1, so a caller that never stored its result fails the check. The elements are int
    // because the threads write at the same time and vector<bool> would pack both flags into
    // shared storage.
    std::vector<int> answered(2, 1);
    const std::vector<std::string> paths = {"/hold.html", "/slow.html"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        callers.emplace_back([&, i] {
            auto client = ClientFor(*site.server);
            answered[i] = client.Get(paths[i].c_str()) ? 1 : 0;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A request is listed once it has arrived, still unanswered and with status 0, so two entries
    // mean both callers are being held. Stopping earlier could take the server away while a caller
    // still reads its port.
    while (site.server->Requests().size() < paths.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Copied now, because the record goes away with the server.
    const auto requests = site.server->Requests();
    site.server.reset();  // must not wait for the hold or the delay
    for (auto& t : callers) {
        t.join();
    }
    EXPECT_EQ(answered, std::vector<int>({0, 0}));
    ASSERT_EQ(requests.size(), paths.size());
    for (const auto& r : requests) {
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ContentServer, RefusesBadSetup) {
    TempFolder folder;
    EXPECT_THROW(host::ContentServer(folder.Path() / "missing"), std::runtime_error);
    const fs::path file = folder.Write("file.txt", "x");
    // Braces are needed: with parentheses around a lone name the statement would declare a
    // variable called file instead of building a server from the path.
    EXPECT_THROW(host::ContentServer{file}, std::runtime_error);
    host::ContentServer taken(folder.Path());
    try {
        host::ContentServer second(folder.Path(), taken.Port());
        FAIL() << "a second server bound the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(taken.Port())), std::string::npos);
    }
    // Ports end at 65535. The folder is valid here, so the port alone causes the failure, and its
    // exception type differs from that of a port in use.
    EXPECT_THROW(host::ContentServer(folder.Path(), 70000), std::invalid_argument);
}

}  // namespace
}  // namespace xpromo
