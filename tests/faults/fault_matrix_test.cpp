// Whole passes through the command's pass function (real HTTP client, real clock, real files and
// SQLite) against the content server's fault modes: each fault ends in the outcome the board's
// failure handling gives it, with the log lines that show why, and nothing crashes or hangs.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/board/board_pass.h"
#include "tests/support/test_world.h"
#include "xpromo/host/net/content_server.h"
#include "xpromo/platform/http.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using app::PassState;
using host::ContentFault;

// Both paths start with a slash and leave out the host, so they serve as keys for a fault and also
// as the fixed tail of an expected reason; the server's base URL is known only at run time.
constexpr const char* kVersion = "/moregames/ver.html";
constexpr const char* kCatalogue = "/moregames/adsinfo_1.csv";

// The sample images are 0.jpg, 1.png, 2.jpg, ...: even keys JPEG, odd keys PNG.
std::string ImagePath(int k) {
    // Keys past 11 wrap around to the twelve samples, so 3 gives "3.png" and 12 gives "0.jpg"
    // again. This is the served name only: the board caches under ".jpg" whatever the source
    // format, so key 3 is looked up as "3.jpg".
    return "/moregames/images/" + std::to_string(k % 12) + (k % 12 % 2 ? ".png" : ".jpg");
}

// What a case needs to set its fault and inspect the result. It owns nothing: `server` points at
// the content server held by the fixture, which fills all four fields before a case sees them.
struct World {
    fs::path content;
    fs::path data;
    host::ContentServer* server = nullptr;
    std::string base;

    // It can be const because only the server behind the pointer changes, which lets each case
    // take the world by const reference.
    void Fault(const std::string& path, host::ContentFault fault) const {
        server->SetFault(path, std::move(fault));
    }
    void Body(const std::string& path, std::string body) const {
        server->SetFault(path, ContentFault::Body(std::move(body)));
    }
    fs::path Cached(const std::string& name) const { return data / "WebViewData" / name; }
    // Counts from the server's own record rather than the pass's log, so it sees every hop of a
    // redirect and can show that a path was never asked for.
    int Served(const std::string& path) const {
        int n = 0;
        for (const host::ServedRequest& r : server->Requests())
            n += r.path == path;
        return n;
    }
};

// A catalogue of `n` entries in CR LF lines; `key` and `image` may bend single lines.
std::string Catalogue(const World& w, int n, const std::function<std::string(int)>& key = {},
                      const std::function<std::string(int)>& image = {}) {
    std::string text = "name,key,image,link\r\n";
    for (int k = 0; k < n; ++k) {
        // A bent key changes the key column alone; the name, image and link of that line still
        // follow k, so a case breaks one rule at a time.
        text += "Game " + std::to_string(k) + "," + (key ? key(k) : std::to_string(k)) + "," +
                (image ? image(k) : w.base + ImagePath(k)) + "," + w.base + "/games/" +
                std::to_string(k % 12) + ".html\r\n";
    }
    return text;
}

// A PNG whose header declares 100000 x 100000 pixels, with valid chunk checksums.
std::string HugePng() {
    // PNG stores its integers with the high byte first, so the bytes are shifted out by hand and
    // do not depend on the host: 100000 becomes 00 01 86 A0.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The CRC-32 that PNG uses, one bit at a time. Bytes are read as unsigned char, since a
    // negative char would be sign-extended and spoil the upper bits of the sum.
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            // `0u - (c & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit.
            for (int i = 0; i < 8; ++i)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // The length field counts the data alone, while the checksum covers the type and the data.
    // IHDR thus declares 13 bytes and IEND 0.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    // Width and height, then bit depth 8, colour type 6 (RGBA), and zero for compression, filter
    // and interlace. At four bytes a pixel the declared picture would take 40 GB.
    const std::string ihdr = be32(100000) + be32(100000) + std::string{8, 6, 0, 0, 0};
    // The result is only 45 bytes: 8 of signature, 25 of IHDR and 12 of IEND. The size of the body
    // therefore gives no hint of the size it declares.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// Seconds, with both ends allowed.
struct Between {
    double from, to;
};

// One row of the table. The rows use designated initializers, which must follow the order of these
// fields, so moving a field means reordering the rows. A field left out keeps its default and, for
// the optional ones, drops or loosens the matching check.
struct FaultCase {
    const char* name = "";
    // A clean pass fills the cache first; the faulted pass then starts from it.
    bool warmCache = false;
    // Required: the test calls it without asking whether it is set, and an empty std::function
    // would throw.
    std::function<void(const World&)> arrange = {};
    PassState state = PassState::TimedOut;
    // Text the reason of a pass that did not end Shown carries; every such pass has one.
    std::string reason = {};
    // When the pass ended, in seconds after it began.
    std::optional<Between> endsAt = {};
    // Whole log lines and how often each appears.
    std::vector<std::pair<std::string, int>> counts = {};
    // Text that an error line of a Stalled pass carries.
    std::string error = {};
    // Optional extra checks, run after the common ones. An ASSERT inside ends only this function.
    std::function<void(const World&, const app::BoardPassResult&)> check = {};
};

// GoogleTest prints the parameter of a failed test through this; without it the output would be a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

// Takes the text from the same function for every use, so the expected log lines and reasons do
// not repeat the wording. It runs while the table is being initialised, before main.
std::string NotFound() {
    return platform::HttpStatusText(404);
}

// Compares the whole line, so a line that merely contains the text does not count. An expected
// count of 0 therefore rules out that exact line and nothing more.
int CountLine(const app::BoardPassResult& r, const std::string& text) {
    int n = 0;
    for (const app::LogLine& line : r.log)
        n += line.text == text;
    return n;
}

// Each match overwrites the one before, which leaves the time of the last; nullopt means the line
// never appeared.
std::optional<double> LastTimeOf(const app::BoardPassResult& r, const std::string& text) {
    std::optional<double> t;
    for (const app::LogLine& line : r.log) {
        if (line.text == text)
            t = line.t;
    }
    return t;
}

// A request still open when the pass ended is not counted, whatever its other fields say, so a
// reply that never came is no network error here.
int NetworkErrors(const app::BoardPassResult& r) {
    int n = 0;
    for (const app::RequestLine& q : r.requests)
        n += q.done && q.networkError;
    return n;
}

// Given up by the fourth failed version attempt, the three retries a second apart.
void FourVersionAttempts(const World&, const app::BoardPassResult& r) {
    // The attempts fall at about 0, 1, 2 and 3 s, so the last one should start near 3 s; the
    // bounds allow for timer jitter and a slow machine. This suits only passes that begin without
    // a cache, as a stored version would fail the last check.
    const auto last = LastTimeOf(r, "CheckVersion");
    ASSERT_TRUE(last);
    EXPECT_GT(*last, 2.7);
    EXPECT_LT(*last, 3.8);
    EXPECT_FALSE(r.webViewVersion) << "nothing may be stored";
}

// A fresh catalogue refused by the read's rules on each of the four attempts.
std::function<void(const World&, const app::BoardPassResult&)> RefusedFourTimes(
    std::string problem) {
    // Captured by value because the closure lives on in the table long after this call has
    // returned; a reference to the parameter would dangle.
    return [problem](const World& w, const app::BoardPassResult& r) {
        int refused = 0;
        // Searches within the line, unlike CountLine, so text around the problem does not matter.
        // Each attempt must log it once for the total to be 4.
        for (const app::LogLine& line : r.log)
            refused += line.text.find(problem) != std::string::npos;
        EXPECT_EQ(refused, 4) << problem;
        EXPECT_FALSE(fs::exists(w.Cached("webViewLinkData.csv"))) << "never saved";
        EXPECT_FALSE(r.webViewVersion) << "taken back with the fall-back";
    };
}

// Each name becomes part of a GoogleTest test name, so it must be unique and hold only letters,
// digits or underscores. Bodies that need the server's address are built inside `arrange`, since
// the address does not exist yet when this table is initialised.
const FaultCase kCases[] = {
    // The version resource.
    {.name = "VersionNotFound",
     .arrange = [](const World& w) { w.Fault(kVersion, ContentFault::Status(404)); },
     .state = PassState::GivenUp,
     .reason = std::string(kVersion) + ": " + NotFound(),
     .endsAt = Between{2.8, 4.5},
     .counts =
         {{"CheckVersion", 4}, {"DownLoadVersion", 4}, {NotFound(), 4}, {"CheckCsvDocument", 0}},
     .check = FourVersionAttempts},
    {.name = "VersionNotFoundWithACache",
     .warmCache = true,
     .arrange = [](const World& w) { w.Fault(kVersion, ContentFault::Status(404)); },
     .state = PassState::Shown,
     .endsAt = Between{2.8, 4.5},
     .counts =
         {{"CheckVersion", 4}, {"LoadCsv", 1}, {"CheckCsvDocument", 0}, {"SetReDownImage!", 0}},
     .check =
         [](const World&, const app::BoardPassResult& r) {
             // These are the requests of the faulted pass alone; those of the clean pass are in
             // its own result. The cached catalogue and images must therefore have served the
             // whole board.
             EXPECT_EQ(r.requests.size(), 4u) << "four version attempts, nothing else";
         }},
    {.name = "VersionServerError",
     .arrange = [](const World& w) { w.Fault(kVersion, ContentFault::Status(500)); },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckVersion", 4}, {platform::HttpStatusText(500), 4}},
     .check = FourVersionAttempts},
    {.name = "VersionNeverAnswers",
     .arrange = [](const World& w) { w.Fault(kVersion, ContentFault::NeverAnswer()); },
     .state = PassState::GivenUp,
     .reason = "the watchdog gave up waiting for a reply from",
     // The eleventh watchdog tick, 10 s after the only version attempt.
     .endsAt = Between{9.8, 12.0},
     .counts = {{"CheckVersion", 1}, {"DownLoadVersion", 1}},
     .check =
         [](const World&, const app::BoardPassResult& r) {
             // Stops here if the count is wrong, because the next line indexes the first request.
             ASSERT_EQ(r.requests.size(), 1u);
             EXPECT_FALSE(r.requests[0].done) << "the watchdog stopped it unanswered";
         }},
    {.name = "VersionConnectionDropped",
     .arrange = [](const World& w) { w.Fault(kVersion, ContentFault::DropConnection()); },
     .state = PassState::GivenUp,
     .reason = std::string(kVersion) + ": network error",
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckVersion", 4}},
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             EXPECT_EQ(NetworkErrors(r), 4);
             // A dropped connection fails at once, as an error status does, so the same one-second
             // spacing of attempts applies.
             FourVersionAttempts(w, r);
         }},
    {.name = "VersionBodyAbc",
     .arrange = [](const World& w) { w.Body(kVersion, "abc"); },
     .state = PassState::Stalled,
     .reason = "an error escaped the board: ",
     .counts = {{"Stored settings hold no webView_Version", 1}, {"CheckCsvDocument", 0}},
     .error = "\"abc\" is not an integer",
     .check =
         [](const World&, const app::BoardPassResult& r) {
             EXPECT_FALSE(r.webViewVersion);
             // The reply itself arrived intact and only its text is bad, so the pass stalls after
             // one request. A bad catalogue is treated otherwise: it counts as a failed request
             // and is asked for four times.
             EXPECT_EQ(r.requests.size(), 1u) << "a format error is not retried";
         }},
    {.name = "VersionBodyEmpty",
     .arrange = [](const World& w) { w.Body(kVersion, ""); },
     .state = PassState::Stalled,
     .counts = {{"CheckCsvDocument", 0}},
     .error = "is not an integer",
     .check = [](const World&, const app::BoardPassResult& r) { EXPECT_FALSE(r.webViewVersion); }},
    {.name = "VersionSevenAndALineBreak",
     .arrange = [](const World& w) { w.Body(kVersion, "7\n"); },
     .state = PassState::Shown,
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             EXPECT_EQ(r.webViewVersion, 7);
             // The exact match shows that the line break was dropped before the number went into
             // the URL. The fixture supplies the catalogue of version 7, without which this pass
             // could not be shown.
             EXPECT_EQ(CountLine(r, "linkCsvURL = " + w.base + "/moregames/adsinfo_7.csv"), 1);
         }},

    // The catalogue resource.
    {.name = "CatalogueNotFound",
     .arrange = [](const World& w) { w.Fault(kCatalogue, ContentFault::Status(404)); },
     .state = PassState::GivenUp,
     .reason = std::string(kCatalogue) + ": " + NotFound(),
     // Four catalogue attempts, then no cached file to fall back on.
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4},
                {NotFound(), 4},
                {"webViewCsvName == null", 1},
                {"isFailLoadCsv = True", 1}},
     .check =
         [](const World&, const app::BoardPassResult& r) {
             EXPECT_FALSE(r.webViewVersion) << "taken back, so that the next pass asks again";
         }},
    {.name = "CatalogueNotFoundWithAnOlderCache",
     .warmCache = true,
     .arrange =
         [](const World& w) {
             // The clean pass stored version 1, so announcing 2 makes the board ask for a new
             // catalogue although it holds one.
             w.Body(kVersion, "2");
             w.Fault("/moregames/adsinfo_2.csv", ContentFault::Status(404));
         },
     .state = PassState::Shown,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"downWebViewVersion = 2", 1},
                {"saveWebViewVersion = 1", 1},
                {"CheckCsvDocument", 4},
                {NotFound(), 4},
                {"isFailLoadCsv = False", 1},
                {"SetReDownImage!", 0}},
     .check =
         [](const World&, const app::BoardPassResult& r) {
             // Keeping 2 would label the older catalogue with a version it does not have.
             EXPECT_EQ(r.webViewVersion, 1) << "the version of the cached catalogue";
             EXPECT_EQ(r.requests.size(), 5u) << "the version and four catalogue attempts";
         }},
    {.name = "CatalogueTruncatedInTransfer",
     .arrange = [](const World& w) { w.Fault(kCatalogue, ContentFault::TruncateAt(200)); },
     .state = PassState::GivenUp,
     .reason = std::string(kCatalogue) + ": network error",
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4}, {"webViewCsvName == null", 1}},
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             // A transfer cut at 200 bytes must count as a failed request and not as a short but
             // complete body. CatalogueEndsMidLine covers the other situation, where the short
             // body arrives whole.
             EXPECT_EQ(NetworkErrors(r), 4);
             EXPECT_FALSE(fs::exists(w.Cached("webViewLinkData.csv"))) << "no part is kept";
         }},
    // A fresh catalogue that breaks a rule of the read counts as a failed request: four
    // attempts, then no cached catalogue to fall back on, and nothing is kept.
    {.name = "CatalogueEndsMidLine",
     .arrange =
         [](const World& w) {
             // Cut in the middle of line 6's image URL: three fields on the last line.
             const std::string full = Catalogue(w, 12);
             std::size_t at = 0;
             for (int line = 0; line < 5; ++line)
                 at = full.find('\n', at) + 1;
             // Keeps the first four characters of "/images/", so the body ends in "/ima". The cut
             // line still counts as an entry, which makes five with keys 0 to 3, and the refusal
             // names that number.
             w.Body(kCatalogue, full.substr(0, full.find("/images/", at) + 4));
         },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4}, {"CheckWebViewImage", 0}},
     .check = RefusedFourTimes("webViewLinkData.csv: 5 entries, the board needs at least 9")},
    {.name = "CatalogueOfFiveEntries",
     .arrange = [](const World& w) { w.Body(kCatalogue, Catalogue(w, 5)); },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4}, {"CheckWebViewImage", 0}},
     .check = RefusedFourTimes("webViewLinkData.csv: 5 entries, the board needs at least 9")},
    {.name = "CatalogueNonIntegerKey",
     .arrange =
         [](const World& w) {
             w.Body(kCatalogue, Catalogue(w, 12, [](int k) {
                        return k == 3 ? std::string("x1") : std::to_string(k);
                    }));
         },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4}, {"CheckWebViewImage", 0}},
     .check = RefusedFourTimes("webViewLinkData.csv line 5: key \"x1\" is not an integer")},
    {.name = "CatalogueRepeatedKey",
     .arrange =
         [](const World& w) {
             w.Body(kCatalogue,
                    Catalogue(w, 12, [](int k) { return std::to_string(k == 6 ? 2 : k); }));
         },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4}, {"CheckWebViewImage", 0}},
     .check = RefusedFourTimes("webViewLinkData.csv line 8: key 2 is repeated")},
    {.name = "CatalogueKeysWithAGap",
     .arrange =
         [](const World& w) {
             w.Body(kCatalogue,
                    Catalogue(w, 11, [](int k) { return std::to_string(k < 5 ? k : k + 1); }));
         },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 4.5},
     .counts = {{"CheckCsvDocument", 4}, {"CheckWebViewImage", 0}},
     .check = RefusedFourTimes("webViewLinkData.csv line 12: key 11 is outside 0 to 10")},
    {.name = "CatalogueOverTheBodyCap",
     .arrange =
         [](const World& w) { w.Body(kCatalogue, Catalogue(w, 12) + std::string(17u << 20, 'x')); },
     .state = PassState::GivenUp,
     .endsAt = Between{2.8, 6.0},
     .counts = {{"CheckCsvDocument", 4}, {"webViewCsvName == null", 1}},
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             // The filler adds 17 MiB after a good catalogue. Going over the cap is a network
             // error, so the body never reaches the read's rules and no refusal text is expected.
             EXPECT_EQ(NetworkErrors(r), 4);
             EXPECT_FALSE(fs::exists(w.Cached("webViewLinkData.csv")));
         }},

    // The images of a fresh catalogue.
    {.name = "ImageNotFound",
     .arrange = [](const World& w) { w.Fault(ImagePath(3), ContentFault::Status(404)); },
     .state = PassState::GivenUp,
     .reason = ImagePath(3) + ": " + NotFound(),
     .endsAt = Between{0, 2.0},
     .counts = {{NotFound(), 1}, {"SetButtonImg", 0}, {"loadText2dCount = 9", 0}},
     .check =
         [](const World& w, const app::BoardPassResult&) {
             EXPECT_EQ(w.Served(ImagePath(3)), 1) << "a failed image is not retried";
             EXPECT_EQ(w.Served(ImagePath(4)), 0) << "the download stops at the failure";
             // Images are fetched in key order and those saved before the failure stay.
             EXPECT_TRUE(fs::exists(w.Cached("2.jpg")));
             EXPECT_FALSE(fs::exists(w.Cached("3.jpg")));
         }},
    {.name = "ImageCorruptBytes",
     .arrange = [](const World& w) { w.Body(ImagePath(0), "\xff\xd8\xff not a picture"); },
     .state = PassState::Shown,
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             // Never cached, so the slot fill fetches it again; the slot shows the placeholder.
             EXPECT_FALSE(fs::exists(w.Cached("0.jpg")));
             EXPECT_EQ(w.Served(ImagePath(0)), 2);
             // Key 0 is always the featured slot; its texture stays the 2 x 2 it was made as.
             ASSERT_FALSE(r.portrait.empty());
             EXPECT_EQ(r.portrait[0].key, 0);
             EXPECT_EQ(r.portrait[0].width, 2);
             EXPECT_EQ(r.portrait[0].height, 2);
         }},
    {.name = "ImageDeclaringHundredThousandSquared",
     .arrange = [](const World& w) { w.Body(ImagePath(0), HugePng()); },
     .state = PassState::Shown,
     .check =
         [](const World&, const app::BoardPassResult& r) {
             ASSERT_FALSE(r.portrait.empty());
             EXPECT_EQ(r.portrait[0].width, 2) << "refused, not allocated";
             // The neighbouring slot has its full picture, so the refusal touched only the slot of
             // the bad image.
             EXPECT_EQ(r.portrait[1].width, 1024);
         }},
    {.name = "ImageRedirectLoop",
     .arrange =
         [](const World& w) { w.Fault(ImagePath(3), ContentFault::RedirectTo(ImagePath(3))); },
     .state = PassState::GivenUp,
     .endsAt = Between{0, 2.0},
     .counts = {{"SetButtonImg", 0}},
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             // The pass logs the whole chain of redirects as one request with one error, while the
             // server counts each hop; hence the separate bound on the next line.
             EXPECT_EQ(NetworkErrors(r), 1);
             EXPECT_LE(w.Served(ImagePath(3)), 10) << "redirects are capped";
             EXPECT_FALSE(fs::exists(w.Cached("3.jpg")));
         }},
    {.name = "ImageUrlOfALocalFile",
     .arrange =
         [](const World& w) {
             // The empty braces keep the default keys, so only the image of entry 3 is bent.
             // Capturing `w` by reference is enough because the body is built before this call
             // returns.
             w.Body(kCatalogue, Catalogue(w, 12, {}, [&w](int k) {
                        return k == 3 ? std::string("file:///etc/passwd") : w.base + ImagePath(k);
                    }));
         },
     .state = PassState::GivenUp,
     .reason = "file:///etc/passwd: network error",
     .endsAt = Between{0, 2.0},
     .counts = {{"SetButtonImg", 0}},
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             // The refused URL still appears in the pass's request list, which is why the test's
             // check of addresses skips those starting with "file:".
             EXPECT_EQ(NetworkErrors(r), 1);
             EXPECT_FALSE(fs::exists(w.Cached("3.jpg"))) << "the file: URL must read nothing";
             EXPECT_EQ(w.Served(ImagePath(4)), 0);
         }},
    {.name = "ImageRedirectToALocalFile",
     .arrange =
         [](const World& w) {
             // Here the catalogue is good and the local URL comes from the server's reply, so
             // checking the URLs of the catalogue alone would not stop it.
             w.Fault(ImagePath(3), ContentFault::RedirectTo("file:///etc/passwd"));
         },
     .state = PassState::GivenUp,
     .endsAt = Between{0, 2.0},
     .check =
         [](const World& w, const app::BoardPassResult& r) {
             EXPECT_EQ(NetworkErrors(r), 1);
             EXPECT_FALSE(fs::exists(w.Cached("3.jpg"))) << "the redirect must read nothing";
         }},
};

// GoogleTest builds a new fixture for each case, so the folder, the server, its faults and the
// cache are never shared between cases.
class FaultMatrix : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        world_.content = folder_.Path() / "content";
        world_.data = folder_.Path() / "data";
        // Works on a copy because the next step adds a file, which must not end up in the source
        // tree.
        fs::copy(fs::path(XPROMO_SOURCE_DIR) / "samples" / "content", world_.content,
                 fs::copy_options::recursive);
        // A second catalogue version, for the replies that announce one.
        fs::copy_file(world_.content / "moregames" / "adsinfo_1.csv",
                      world_.content / "moregames" / "adsinfo_7.csv");
        server_ = std::make_unique<host::ContentServer>(world_.content);
        world_.server = server_.get();
        world_.base = server_->BaseUrl();
    }

    // Every call uses the same data folder, so a second pass in one test starts from the cache and
    // settings the first one left.
    app::BoardPassResult Pass() const {
        app::BoardPassOptions options;
        options.serverUrl = world_.base;
        options.dataFolder = world_.data;
        options.outFolder.clear();
        // Above the latest ending any case allows, 12 s, so a pass that hangs ends in a state of
        // its own and not in the expected one.
        options.timeoutSeconds = 15;
        return app::RunBoardPass(options);
    }

    // Members are destroyed in reverse order: the server goes before the folder it serves from,
    // and the world, which points at the server, goes before both.
    support::TempFolder folder_;
    std::unique_ptr<host::ContentServer> server_;
    World world_;
};

TEST_P(FaultMatrix, EndsAsTheFailureHandlingSays) {
    const FaultCase& c = GetParam();
    if (c.warmCache) {
        const app::BoardPassResult warm = Pass();
        ASSERT_EQ(warm.state, PassState::Shown) << "the clean pass that fills the cache";
        server_->ClearFaults();
    }
    // Must follow the clean pass, which would otherwise meet the fault and leave no cache to start
    // from.
    c.arrange(world_);
    const app::BoardPassResult r = Pass();

    std::ostringstream log;
    for (const app::LogLine& line : r.log)
        log << line.t << " " << line.text << "\n";
    // Attaches the log to every failure reported from here on, including those inside the case's
    // own check.
    SCOPED_TRACE("pass log:\n" + log.str());

    // Compares names so that a failure prints words; the std::string makes it a comparison of text
    // and not of pointers. It is an ASSERT because the checks below depend on the state.
    ASSERT_EQ(app::StateName(r.state), std::string(app::StateName(c.state)));
    if (c.endsAt) {
        EXPECT_GE(r.elapsedSeconds, c.endsAt->from);
        EXPECT_LE(r.elapsedSeconds, c.endsAt->to);
    }
    for (const auto& [text, n] : c.counts)
        EXPECT_EQ(CountLine(r, text), n) << '"' << text << '"';
    if (c.state == PassState::Stalled) {
        bool found = false;
        for (const std::string& e : r.errors)
            found = found || e.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << "no error line carries: " << c.error;
    } else {
        // The message is built only when the check fails, and then the list has a first element;
        // calling front() on an empty one would be undefined.
        EXPECT_TRUE(r.errors.empty()) << "first error: " << r.errors.front();
    }
    // Whatever the fault, only the content server was asked.
    for (const app::RequestLine& q : r.requests) {
        if (q.url.rfind("file:", 0) == 0)
            continue;
        // `rfind` from position 0 tests for a prefix. The added slash closes the port number:
        // without it, a base ending in port 4000 would also accept port 40001.
        EXPECT_EQ(q.url.rfind(world_.base + "/", 0), 0u) << q.url;
    }
    if (c.state == PassState::Shown) {
        EXPECT_EQ(r.reason, "");
    } else {
        EXPECT_NE(r.reason, "") << "a pass that was not shown says why";
        // A search, since the full reason also carries the server's address. A case that names no
        // reason still needs one to be present, by the line above.
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    if (c.check)
        c.check(world_, r);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             // Names each test after its case, in place of the index GoogleTest
                             // would use, so a single fault can be picked with a filter.
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace xpromo
