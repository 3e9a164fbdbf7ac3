// `xpromo check`: files and content servers, their problems by line, and hostile input.
#include "app/content/check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/common/server_url.h"
#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/net/content_server.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using host::ContentFault;

const fs::path kContent = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";

app::CheckOptions File(const fs::path& file) {
    app::CheckOptions o;
    o.file = file;
    return o;
}

app::CheckOptions Server(const std::string& url) {
    app::CheckOptions o;
    o.serverUrl = url;
    o.timeoutSeconds = 5;
    return o;
}

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome Check(const app::CheckOptions& o) {
    std::ostringstream out;
    Outcome r;
    r.status = app::RunCheck(o, out);
    r.out = out.str();
    return r;
}

TEST(Check, SampleCatalogueIsFine) {
    const Outcome r = Check(File(kContent / "moregames" / "adsinfo_1.csv"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok: 12 entries\n");
}

TEST(Check, BrokenCatalogueNamesEachProblemWithItsLine) {
    apptest::TempDir temp;
    const fs::path file = temp / "broken.csv";
    host::WriteFileAtomic(file, std::string_view("name,key,image,link\r\n"
                                                 "Zero,0,http://h/0.jpg,http://h/0\r\n"
                                                 "Bad key,x1,http://h/1.jpg,http://h/1\r\n"
                                                 "Short,2\r\n"
                                                 "Again,0,http://h/0.jpg,http://h/0\r\n"));
    const Outcome r = Check(File(file));
    EXPECT_EQ(r.status, 1);
    for (int line : {3, 4, 5}) {
        const std::string prefix = file.string() + ":" + std::to_string(line) + ": ";
        EXPECT_NE(r.out.find(prefix), std::string::npos) << prefix << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find(file.string() + ":2:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ok:"), std::string::npos);
}

TEST(Check, ServerCheckDownloadsAndDecodesEveryImage) {
    {
        host::ContentServer server(kContent);
        const Outcome r = Check(Server(server.BaseUrl()));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "ok: 12 entries\n");
    }
    // Key 3 sits on line 5 and key 5 on line 7 of the sample catalogue.
    const struct {
        const char* path;
        host::ContentFault fault;
        std::string expected;
    } cases[] = {
        {"/moregames/images/3.png", ContentFault::Status(404), "adsinfo_1.csv:5: image "},
        {"/moregames/images/5.png", ContentFault::Body("not an image"), "adsinfo_1.csv:7: image "},
        {"/moregames/ver.html", ContentFault::Body("twelve"), "/moregames/ver.html: "},
        {"/moregames/adsinfo_1.csv", ContentFault::Status(500), "/moregames/adsinfo_1.csv: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        host::ContentServer server(kContent);
        server.SetFault(c.path, c.fault);
        const Outcome r = Check(Server(server.BaseUrl()));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

// A grey image of `width` x `height` pixels, as PNG.
std::string GreyPng(int width, int height) {
    host::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4, 0x80);
    const auto png = host::EncodePng(image);
    return std::string(png.begin(), png.end());
}

// Art of the wrong shape is a warning that names the slot and both ratios; the check passes.
TEST(Check, ImagesASlotWouldCropByMoreThanAQuarterAreWarnedAbout) {
    host::ContentServer server(kContent);
    server.SetFault("/moregames/images/0.jpg", ContentFault::Body(GreyPng(512, 512)));
    server.SetFault("/moregames/images/3.png", ContentFault::Body(GreyPng(300, 300)));
    const Outcome r = Check(Server(server.BaseUrl()));
    EXPECT_EQ(r.status, 0) << r.out;
    // Key 0 shows in both featured slots, key 3 (line 5) in both panels' buttons.
    for (const char* expected :
         {"adsinfo_1.csv:2: warning: ",
          "image 512x512 (1.00:1) loses 44 % in the portrait Featured "
          "slot (1000x560, 1.79:1)",
          "landscape Featured slot (1040x585, 1.78:1)", "adsinfo_1.csv:5: warning: ",
          "image 300x300 (1.00:1) loses 45 % in the portrait Button01-08 slot (490x270, 1.81:1)",
          "loses 35 % in the landscape Button01-08 slot (360x235, 1.53:1)"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("ok: 12 entries\n"), std::string::npos) << r.out;
    // The sample art is 16:9: no slot crops a quarter of it.
    EXPECT_EQ(r.out.find(":3: warning"), std::string::npos) << r.out;
}

// A catalogue of `n` entries whose images all live at one path of `base`.
std::string ManyEntries(const std::string& base, int n) {
    std::string text = "name,key,image,link\r\n";
    for (int k = 0; k < n; ++k) {
        text += "Game " + std::to_string(k) + "," + std::to_string(k) + "," + base +
                "/moregames/images/" + std::to_string(k % 12) + (k % 2 ? ".png" : ".jpg") + "," +
                base + "/games/0.html\r\n";
    }
    return text;
}

// Thousands of entries open a few connections, and the deadline holds even when no image
// answers.
TEST(Check, ServerCheckKeepsToAFewConnectionsAndItsDeadline) {
    {
        host::ContentServer server(kContent);
        server.SetFault("/moregames/adsinfo_1.csv",
                        ContentFault::Body(ManyEntries(server.BaseUrl(), 500)));
        // Small 16:9 images: what is measured is the connections, not the decoder.
        for (int k = 0; k < 12; ++k) {
            server.SetFault("/moregames/images/" + std::to_string(k) + (k % 2 ? ".png" : ".jpg"),
                            ContentFault::Body(GreyPng(32, 18)));
        }
        app::CheckOptions o = Server(server.BaseUrl());
        o.timeoutSeconds = 120;  // generous for sanitizer builds on a busy machine
        const Outcome r = Check(o);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "ok: 500 entries\n");
        EXPECT_LE(server.ConnectionsAccepted(), 5);
    }
    host::ContentServer server(kContent);
    server.SetFault("/moregames/adsinfo_1.csv",
                    ContentFault::Body(ManyEntries(server.BaseUrl(), 100)));
    for (int k = 0; k < 12; ++k) {
        server.SetFault("/moregames/images/" + std::to_string(k) + (k % 2 ? ".png" : ".jpg"),
                        ContentFault::NeverAnswer());
    }
    app::CheckOptions o = Server(server.BaseUrl());
    o.timeoutSeconds = 0.5;
    const auto started = std::chrono::steady_clock::now();
    const Outcome r = Check(o);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(took, 2.0);
    EXPECT_NE(r.out.find("adsinfo_1.csv:2: image " + server.BaseUrl() +
                         "/moregames/images/0.jpg: no reply in time"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("adsinfo_1.csv: 96 of 100 images not checked: the 0.5 s time-out ran out"),
              std::string::npos)
        << r.out;
}

// A file named on the command line is read only when it is a regular file within the body cap.
TEST(Check, RefusesWhatIsNotARegularFileOrIsTooLarge) {
    apptest::TempDir temp;
    const fs::path fifo = temp / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = temp / "huge.csv";
    std::ofstream(huge).close();
    fs::resize_file(huge, (16u << 20) + 1);  // sparse: costs no disk
    const struct {
        fs::path file;
        std::string expected;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {huge, "16777217 bytes, more than the 16777216-byte limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const apptest::CliRun r = apptest::RunXpromo({"check", c.file.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.file.string()), std::string::npos) << r.err;
    }
}

// Text from a catalogue reaches the terminal with its control characters escaped.
TEST(Check, CommandLineRefusesAServerWithABadPort) {
    for (const char* server :
         {"http://127.0.0.1:0", "http://127.0.0.1:65536", "http://127.0.0.1:80x",
          "http://127.0.0.1:-1", "http://[::1]:port"}) {
        SCOPED_TRACE(server);
        const apptest::CliRun r = apptest::RunXpromo({"check", "--server", server});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("port"), std::string::npos) << r.err;
    }
    // Every port a server can have is fine; so is none, or the scheme's written as "host:".
    for (const char* server : {"http://127.0.0.1:1", "https://g.example.org:65535/content",
                               "http://[::1]:8080", "http://127.0.0.1:", "http://u:p@h:08080"}) {
        SCOPED_TRACE(server);
        EXPECT_NO_THROW(app::CheckedBaseUrl(server));
    }
}

TEST(Check, ControlCharactersFromACatalogueAreEscaped) {
    apptest::TempDir temp;
    const fs::path file = temp / "bell.csv";
    std::string text = "name,key,image,link\r\n";
    for (int k = 0; k < 9; ++k) {
        text += "Game\x1b[2J\a " + std::to_string(k) + "," + std::to_string(k) +
                ",http://h/\x1b]0;x\a.jpg,http://h/" + std::to_string(k) + "\r\n";
    }
    host::WriteFileAtomic(file, std::string_view(text));
    const Outcome r = Check(File(file));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x1b"), std::string::npos) << r.out;
}

// From a folder without the source tree, the README's `xpromo check samples/content/...` checks
// the shipped catalogue and says where it found it.
TEST(CheckCommand, ASamplePathMissingHereIsTakenFromTheSamplesFolder) {
    apptest::TempDir temp;
    const fs::path before = fs::current_path();
    fs::current_path(temp.Path());
    const apptest::CliRun r =
        apptest::RunXpromo({"check", "samples/content/moregames/adsinfo_1.csv"});
    const apptest::CliRun missing = apptest::RunXpromo({"check", "samples/nothing.csv"});
    fs::current_path(before);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok: 12 entries\n");
    EXPECT_NE(r.err.find("check: samples/content/moregames/adsinfo_1.csv is not in the current "
                         "folder; using "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(missing.status, 2);
}

}  // namespace
}  // namespace xpromo
