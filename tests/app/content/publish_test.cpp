// `xpromo publish`: a content folder made ready for a static host, checked before it is written.
#include "app/content/publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome Publish(const fs::path& source, const fs::path& dest, const std::string& base) {
    app::PublishOptions o;
    o.source = source;
    o.dest = dest;
    o.base = base;
    std::ostringstream out;
    Outcome r;
    r.status = app::RunPublish(o, out);
    r.out = out.str();
    return r;
}

TEST(Publish, WritesTheSampleForTheBaseAndRefusesToReplaceAVersion) {
    apptest::TempDir temp;
    const fs::path dest = temp / "site";
    const Outcome r = Publish(kSample, dest, "https://games.example.org/");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("published version 1 (12 entries"), std::string::npos) << r.out;

    EXPECT_EQ(host::ReadFileText(dest / "moregames/ver.html"), "1");
    const std::string csv = host::ReadFileText(dest / "moregames/adsinfo_1.csv");
    EXPECT_EQ(csv.find("{{base}}"), std::string::npos);
    EXPECT_NE(csv.find("Sample Game 3,3,https://games.example.org/moregames/images/3.png,"
                       "https://games.example.org/games/3.html\r\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(host::ReadFileText(dest / "moregames/images/3.png"),
              host::ReadFileText(kSample / "moregames/images/3.png"));
    EXPECT_TRUE(fs::exists(dest / "games/3.html"));
    // The pixel the board's reports ask for, unless the source brings its own.
    const std::string pixel = host::ReadFileText(dest / "moregames/r.gif");
    EXPECT_EQ(pixel, app::ReportPixel());
    EXPECT_EQ(pixel.size(), 43u);
    EXPECT_TRUE(pixel.starts_with("GIF89a\x01\x00\x01\x00"));

    // The same content again is fine; another base would replace version 1's catalogue.
    EXPECT_EQ(Publish(kSample, dest, "https://games.example.org").status, 0);
    const Outcome other = Publish(kSample, dest, "https://cdn.example.net");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("adsinfo_1.csv: already published with other content"),
              std::string::npos)
        << other.out;
    EXPECT_EQ(host::ReadFileText(dest / "moregames/adsinfo_1.csv"), csv);
}

struct BrokenSource {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string expected;
};

class PublishBroken : public ::testing::TestWithParam<BrokenSource> {};

// A problem the board would meet is reported by line and nothing at all is written.
TEST_P(PublishBroken, ReportsAndWritesNothing) {
    const BrokenSource& c = GetParam();
    apptest::TempDir temp;
    const fs::path source = temp / "content";
    fs::copy(kSample, source, fs::copy_options::recursive);
    c.damage(source);
    const Outcome r = Publish(source, temp / "site", "https://games.example.org");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(temp / "site"));
}

void ReplaceInCatalogue(const fs::path& source, const std::string& from, const std::string& to) {
    const fs::path csv = source / "moregames/adsinfo_1.csv";
    std::string text = host::ReadFileText(csv);
    text.replace(text.find(from), from.size(), to);
    host::WriteFileAtomic(csv, std::string_view(text));
}

const BrokenSource kBroken[] = {
    {.name = "ImageMissing",
     .damage = [](const fs::path& s) { fs::remove(s / "moregames/images/3.png"); },
     .expected = "adsinfo_1.csv:5: image https://games.example.org/moregames/images/3.png: "},
    {.name = "ImageThatDoesNotDecode",
     .damage =
         [](const fs::path& s) {
             host::WriteFileAtomic(s / "moregames/images/5.png", std::string_view("not a PNG"));
         },
     .expected = "adsinfo_1.csv:7: image https://games.example.org/moregames/images/5.png: does "
                 "not decode"},
    {.name = "RelativeLink",
     .damage = [](const fs::path& s) { ReplaceInCatalogue(s, "{{base}}/games/4.html", "4.html"); },
     .expected = "adsinfo_1.csv:6: link \"4.html\" is not an absolute URL"},
    {.name = "VersionWithoutItsCatalogue",
     .damage =
         [](const fs::path& s) {
             host::WriteFileAtomic(s / "moregames/ver.html", std::string_view("2"));
         },
     .expected = "adsinfo_2.csv': No such file or directory"},
};
INSTANTIATE_TEST_SUITE_P(Cases, PublishBroken, ::testing::ValuesIn(kBroken),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Publish, CommandLineRefusesABadBase) {
    apptest::TempDir temp;
    for (const char* base : {"", "ftp://games.example.org", "games.example.org",
                             "https://user:secret@games.example.org/?x"}) {
        SCOPED_TRACE(base);
        const apptest::CliRun r = apptest::RunXpromo(
            {"publish", kSample.string(), (temp / "site").string(), "--base", base});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--base"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(temp / "site"));
    }
}

}  // namespace
}  // namespace xpromo
