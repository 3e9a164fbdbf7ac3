// The real client against the real content server on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net_fixture.h"

namespace xpromo {
namespace {

using nettest::Fetch;
using nettest::PumpUntil;
using nettest::Site;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives the curl client against a content server on loopback, without an engine. Fetch sends a
// GET and pumps Poll and Wait until the callback has run, so tests about results look at one
// finished response. Tests about cancelling, lifetime and callback timing hold the request
// themselves and call Send and Poll by hand, because the order of those steps is what they check.
// Faults set on the server produce the redirects, cut-off bodies and replies that never come.
TEST(HttpClient, DeliversTextAndBinaryBodies) {
    Site site;
    site.folder.Write("moregames/ver.html", "7\n");
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);  // NULs and high bytes survive
    }
    site.folder.Write("img/a.png", bytes);
    host::CurlHttpClient client;

    auto text = Fetch(client, site.Url("/moregames/ver.html"));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->isNetworkError);
    EXPECT_FALSE(text->isHttpError);
    EXPECT_EQ(text->status, 200);
    EXPECT_EQ(text->error, "");
    EXPECT_EQ(text->Text(), "7\n");

    auto image = Fetch(client, site.Url("/img/a.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    // Bytes() gives unsigned values: the last byte reads 255, where a signed char from body would
    // read -1.
    ASSERT_EQ(image->Bytes().size(), 256u);
    EXPECT_EQ(image->Bytes()[0], 0);
    EXPECT_EQ(image->Bytes()[255], 255);
    EXPECT_EQ(image->body, bytes);
}

TEST(HttpClient, ErrorStatusesKeepTheirBody) {
    Site site;
    site.folder.Write("moregames/adsinfo_6.csv", "a,b\n");
    site.server->SetFault("/moregames/adsinfo_6.csv", host::ContentFault::Status(500));
    // A text of its own replaces the standard status line without hasBody being set; the plain
    // Status(500) above sends the standard line even though the file exists.
    host::ContentFault gone;
    gone.status = 410;
    gone.body = "gone for good";
    site.server->SetFault("/old.html", gone);
    host::CurlHttpClient client;

    struct Case {
        std::string path;
        long status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/missing.html", 404, "404 Not Found\n"},
        {"/moregames/adsinfo_6.csv", 500, "500 Internal Server Error\n"},
        {"/old.html", 410, "gone for good"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = Fetch(client, site.Url(c.path));
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->isHttpError);
        EXPECT_FALSE(response->isNetworkError);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->error, platform::HttpStatusText(c.status));
        EXPECT_EQ(response->body, c.body);
    }
}

TEST(HttpClient, FailuresWithoutAResponseAreNetworkErrors) {
    Site site;
    site.folder.Write("big.png", std::string(4096, 'x'));
    site.folder.Write("stream.png", std::string(4096, 'z'));
    host::ContentFault chunked;
    chunked.chunked = true;  // no length up front: the cap bites while reading
    site.server->SetFault("/stream.png", chunked);
    // Stays below the 1024-byte cap set further down, so the cut is what fails: 1000 bytes
    // announced less 100 sent gives the "900 bytes remaining" expected below.
    site.folder.Write("cut.png", std::string(1000, 'y'));
    site.folder.Write("drop.html", "1");
    site.folder.Write("secret.txt", "do not read");
    site.server->SetFault("/cut.png", host::ContentFault::TruncateAt(100));
    site.server->SetFault("/drop.html", host::ContentFault::DropConnection());
    site.server->SetFault(
        "/to-file.html",
        host::ContentFault::RedirectTo("file://" + (site.folder.Path() / "secret.txt").string()));
    site.server->SetFault("/loop.html", host::ContentFault::RedirectTo("/loop.html"));

    int closedPort = 0;
    {
        // Borrows a port from a short-lived server. Once the block ends nothing listens there, so
        // connecting is refused.
        nettest::TempFolder other;
        host::ContentServer gone(other.Path());
        closedPort = gone.Port();
    }

    host::HttpClientOptions options;
    options.maxBodyBytes = 1024;
    options.maxRedirects = 3;
    host::CurlHttpClient client(options);

    struct Case {
        std::string name;
        std::string url;
        ::testing::Matcher<const std::string&> error;
    };
    // The file exists, so the expected error can come only from the scheme and not from a missing
    // file.
    const std::string fileUrl = "file://" + (site.folder.Path() / "secret.txt").string();
    const std::vector<Case> cases = {
        {"closed port", "http://127.0.0.1:" + std::to_string(closedPort) + "/ver.html",
         AllOf(StartsWith("Failed to connect to 127.0.0.1 port " + std::to_string(closedPort)),
               EndsWith(": Connection refused"))},
        {"dropped connection", site.Url("/drop.html"), HasSubstr("Empty reply from server")},
        {"truncated body", site.Url("/cut.png"), HasSubstr("900 bytes remaining")},
        {"length over the cap", site.Url("/big.png"),
         HasSubstr("response body over the limit of 1024 bytes")},
        {"chunked body over the cap", site.Url("/stream.png"),
         HasSubstr("response body over the limit of 1024 bytes")},
        {"redirect to file", site.Url("/to-file.html"),
         std::string("unsupported URL scheme: file")},
        {"redirect loop", site.Url("/loop.html"), HasSubstr("too many redirects (more than 3)")},
        {"file URL", fileUrl, std::string("unsupported URL scheme: file")},
        {"upper-case file URL", "FILE://" + (site.folder.Path() / "secret.txt").string(),
         std::string("unsupported URL scheme: file")},
        {"ftp URL", "ftp://127.0.0.1/x", std::string("unsupported URL scheme: ftp")},
        {"no scheme", "127.0.0.1/ver.html",
         std::string("URL without a scheme: 127.0.0.1/ver.html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = Fetch(client, c.url);
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->isNetworkError);
        EXPECT_FALSE(response->isHttpError);
        // Whatever had arrived is dropped: the 100 bytes of cut.png do not show in body, nor does
        // the 302 of a refused redirect show in status.
        EXPECT_EQ(response->status, 0);
        EXPECT_EQ(response->body, "");
        EXPECT_THAT(response->error, c.error);
    }

    // The redirect to file: was answered by the server, and nothing after it was fetched.
    int toFileRequests = 0;
    for (const auto& r : site.server->Requests()) {
        toFileRequests += r.path == "/to-file.html";
    }
    EXPECT_EQ(toFileRequests, 1);
}

TEST(HttpClient, FollowsRedirectsWithinTheLimit) {
    Site site;
    site.folder.Write("new.html", "fresh");
    // Two hops, /old.html to /middle.html to /new.html, meet the limit of 2 exactly, so the limit
    // counts the redirects that are still allowed. The first target is relative and the second
    // absolute. The server sees three requests, one for each address.
    site.server->SetFault("/old.html", host::ContentFault::RedirectTo("/middle.html"));
    site.server->SetFault("/middle.html", host::ContentFault::RedirectTo(site.Url("/new.html")));
    host::HttpClientOptions options;
    options.maxRedirects = 2;
    host::CurlHttpClient client(options);

    auto response = Fetch(client, site.Url("/old.html"));
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->isNetworkError);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "fresh");
    ASSERT_EQ(site.server->Requests().size(), 3u);
    EXPECT_EQ(site.server->Requests()[2].path, "/new.html");
}

TEST(HttpClient, SequentialRequestsToOneHostShareOneConnection) {
    Site site;
    site.folder.Write("moregames/ver.html", "3");
    site.folder.Write("img/0.png", "png");
    site.server->SetFault("/img/9.png", host::ContentFault::Status(404));
    host::CurlHttpClient client;

    for (int i = 0; i < 10; ++i) {
        // Even rounds fetch the html file and odd ones the image, except round 5, which gets a
        // 404. An error status in the middle must not cost the connection, which is counted at
        // both ends below.
        const std::string path =
            i == 5 ? "/img/9.png" : (i % 2 ? "/img/0.png" : "/moregames/ver.html");
        SCOPED_TRACE(path);
        auto response = Fetch(client, site.Url(path));
        ASSERT_TRUE(response);
        EXPECT_FALSE(response->isNetworkError);
    }
    EXPECT_EQ(client.ConnectionsOpened(), 1);
    EXPECT_EQ(site.server->ConnectionsAccepted(), 1);
    EXPECT_EQ(site.server->Requests().size(), 10u);
}

TEST(HttpClient, DestroyingARequestInFlightCancelsIt) {
    Site site;
    site.server->SetFault("/moregames/ver.html", host::ContentFault::NeverAnswer());
    site.folder.Write("after.html", "ok");
    host::CurlHttpClient client;

    auto request = client.Get(site.Url("/moregames/ver.html"));
    bool called = false;
    request->Send([&called] { called = true; });
    EXPECT_TRUE(client.Busy());
    // Once the server has the request it is truly in flight; a reset before that might only drop
    // something not yet sent.
    ASSERT_TRUE(PumpUntil(client, [&] { return !site.server->Requests().empty(); }));
    request.reset();
    EXPECT_FALSE(client.Busy());
    // Gives a leftover completion the chance to run, which would set called.
    client.Poll(0);
    EXPECT_FALSE(called);

    // The client carries on with a fresh connection.
    auto response = Fetch(client, site.Url("/after.html"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "ok");
}

TEST(HttpClient, RequestOutlivingItsClientIsSafe) {
    Site site;
    site.server->SetFault("/hold.html", host::ContentFault::NeverAnswer());
    auto client = std::make_unique<host::CurlHttpClient>();
    auto request = client->Get(site.Url("/hold.html"));
    request->Send([] { FAIL() << "a request of a destroyed client completed"; });
    ASSERT_TRUE(PumpUntil(*client, [&] { return !site.server->Requests().empty(); }));
    // The client goes first, so the request's destructor has to cope without it. The callback must
    // not run at either step.
    client.reset();
    request.reset();
}

TEST(HttpClient, CompletionsRunFromPollOnlyAndExactlyOnce) {
    host::CurlHttpClient client;
    EXPECT_FALSE(client.Busy());
    EXPECT_FALSE(client.NextDue());

    // These schemes are refused without touching the network, so the requests are ready to
    // complete at the next Poll and the test needs no server or waiting.
    auto first = client.Get("file:///nothing-here");
    std::unique_ptr<platform::HttpRequest> second;
    auto third = client.Get("gopher://127.0.0.1/");
    int firstCalls = 0;
    int secondCalls = 0;
    first->Send([&] {
        ++firstCalls;
        // Started and torn down from inside a callback.
        second = client.Get("file:///nothing-here");
        second->Send([&] { ++secondCalls; });
        // The third request was sent before this Poll and is due in the same one. Destroying it
        // here must also take it out of the completions still to run, or its callback would fail
        // the test.
        third.reset();
    });
    third->Send([] { FAIL() << "a destroyed request completed"; });
    EXPECT_EQ(firstCalls, 0);
    EXPECT_TRUE(client.Busy());
    // A value of zero or less means work is due now, so a loop that sleeps until then must not
    // sleep.
    ASSERT_TRUE(client.NextDue());
    EXPECT_LE(*client.NextDue(), 0.0);

    client.Poll(0);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_TRUE(first->IsDone());
    EXPECT_EQ(secondCalls, 0);  // queued during the callback: next Poll
    // The first of these runs the second request's callback; the other shows that neither callback
    // is repeated.
    client.Poll(0);
    client.Poll(0);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_FALSE(client.Busy());
    // A request can be sent once; a finished one does not become fresh again.
    EXPECT_THROW(first->Send([] {}), std::logic_error);
}

TEST(HttpClient, WaitReturnsWhenTheReplyArrives) {
    Site site;
    site.folder.Write("slow.html", "late");
    host::ContentFault slow;
    slow.delayMs = 200;
    site.server->SetFault("/slow.html", slow);
    host::CurlHttpClient client;

    auto request = client.Get(site.Url("/slow.html"));
    bool done = false;
    request->Send([&done] { done = true; });
    const auto start = std::chrono::steady_clock::now();
    // Wait may return before the reply is complete, so it is retried up to 20 times, with a Poll
    // after each to run the callback. The reply is due after 200 ms; a single Wait that sat out
    // its 5 s would already break the 4 s bound below.
    for (int i = 0; i < 20 && !done; ++i) {
        client.Wait(5.0);  // must come back on socket activity, not after 5 s
        client.Poll(0);
    }
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(request->Response().body, "late");
}

}  // namespace
}  // namespace xpromo
