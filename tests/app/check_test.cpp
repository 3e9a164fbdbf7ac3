#include "app/check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/content_server.h"
#include "host/files.h"
#include "subprocess.h"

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

}  // namespace
