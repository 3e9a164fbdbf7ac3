// `xpromo publish`: a content folder made ready for a static host, checked before it is written.
#include "app/content/publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(XPROMO_SOURCE_DIR) / "samples" / "content";

struct PublishOutcome {
    int status = -1;
    std::string out;
};

PublishOutcome Publish(const fs::path& source, const fs::path& dest, const std::string& base) {
    app::PublishOptions o;
    o.source = source;
    o.dest = dest;
    o.base = base;
    std::ostringstream out;
    PublishOutcome r;
    r.status = app::RunPublish(o, out);
    r.out = out.str();
    return r;
}

TEST(Publish, WritesTheSampleForTheBaseAndRefusesToReplaceAVersion) {
    apptest::TempDir temp;
    const fs::path dest = temp / "site";
    const PublishOutcome r = Publish(kSample, dest, "https://games.example.org/");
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
    const PublishOutcome other = Publish(kSample, dest, "https://cdn.example.net");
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

// A failing case names itself in the first line of its message.
void PrintTo(const BrokenSource& c, std::ostream* os) {
    *os << c.name;
}

class PublishBroken : public ::testing::TestWithParam<BrokenSource> {};

// A problem the board would meet is reported by line and nothing at all is written.
TEST_P(PublishBroken, ReportsAndWritesNothing) {
    const BrokenSource& c = GetParam();
    apptest::TempDir temp;
    const fs::path source = temp / "content";
    fs::copy(kSample, source, fs::copy_options::recursive);
    c.damage(source);
    const PublishOutcome r = Publish(source, temp / "site", "https://games.example.org");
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
    {.name = "ImageInAHiddenFolder",
     .damage =
         [](const fs::path& s) {
             ReplaceInCatalogue(s, "{{base}}/moregames/images/3.png",
                                "{{base}}/moregames/.cache/3.png");
         },
     .expected = "adsinfo_1.csv:5: image https://games.example.org/moregames/.cache/3.png: names "
                 "a hidden file or folder (\".cache\": a name starting with a dot)"},
    {.name = "ImageAboveTheBase",
     .damage =
         [](const fs::path& s) {
             ReplaceInCatalogue(s, "{{base}}/moregames/images/3.png", "{{base}}/../secret.png");
         },
     .expected = "adsinfo_1.csv:5: image https://games.example.org/../secret.png: leaves the "
                 "content folder"},
    {.name = "EncodedDotsAboveTheBase",
     .damage =
         [](const fs::path& s) {
             ReplaceInCatalogue(s, "{{base}}/moregames/images/3.png",
                                "{{base}}/moregames/%2e%2e/%2E%2E/%2e%2e/etc/passwd");
         },
     .expected = "adsinfo_1.csv:5: image "
                 "https://games.example.org/moregames/%2e%2e/%2E%2E/%2e%2e/etc/passwd: leaves "
                 "the content folder"},
    {.name = "BadPercentEscape",
     .damage =
         [](const fs::path& s) {
             ReplaceInCatalogue(s, "{{base}}/moregames/images/3.png",
                                "{{base}}/moregames/images/3%zz.png");
         },
     .expected = "adsinfo_1.csv:5: image https://games.example.org/moregames/images/3%zz.png: "
                 "holds a % that is not followed by two hex digits"},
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
    for (const char* base :
         {"", "ftp://games.example.org", "games.example.org",
          "https://user:secret@games.example.org/?x", "https://u:secret@g.example.org",
          "https://secret@g.example.org", "https://g.example.org:0", "https://g.example.org:65536",
          "https://g.example.org:99999999999999999999", "https://g.example.org:http",
          "http://[::1]:x/", "https://g.example.org/a,b"}) {
        SCOPED_TRACE(base);
        const apptest::CliRun r = apptest::RunXpromo(
            {"publish", kSample.string(), (temp / "site").string(), "--base", base});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--base"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(temp / "site"));
    }
}

// A content folder that is a git checkout, with a secret beside the catalogue.
TEST(Publish, LeavesOutHiddenFilesAndFoldersAndSaysHowMany) {
    apptest::TempDir temp;
    const fs::path source = temp / "content";
    fs::copy(kSample, source, fs::copy_options::recursive);
    fs::create_directories(source / ".git/objects");
    host::WriteFileAtomic(source / ".git/HEAD", std::string_view("ref: refs/heads/main\n"));
    host::WriteFileAtomic(source / ".git/objects/ab", std::string_view("blob"));
    host::WriteFileAtomic(source / ".env", std::string_view("TOKEN=secret\n"));
    host::WriteFileAtomic(source / "moregames/images/.DS_Store", std::string_view("x"));
    const fs::path dest = temp / "site";
    const PublishOutcome r = Publish(source, dest, "https://games.example.org");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("left out 3 hidden files and folders (a name starting with a dot): "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
    for (const fs::path& entry : fs::recursive_directory_iterator(dest))
        EXPECT_NE(entry.filename().string().front(), '.') << entry;
    EXPECT_TRUE(fs::exists(dest / "moregames/images/3.png"));
}

// Boards keep a version's images, and the host serves them as immutable for a year.
TEST(Publish, RefusesToChangeAPublishedImageButNotAPage) {
    apptest::TempDir temp;
    const fs::path source = temp / "content";
    fs::copy(kSample, source, fs::copy_options::recursive);
    const fs::path dest = temp / "site";
    ASSERT_EQ(Publish(source, dest, "https://games.example.org").status, 0);
    const std::string image = host::ReadFileText(dest / "moregames/images/3.png");

    fs::copy_file(source / "moregames/images/5.png", source / "moregames/images/3.png",
                  fs::copy_options::overwrite_existing);
    host::WriteFileAtomic(source / "games/3.html", std::string_view("<p>new text</p>"));
    const PublishOutcome changed = Publish(source, dest, "https://games.example.org");
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.out.find((dest / "moregames/images/3.png").string() +
                               ": already published with other content"),
              std::string::npos)
        << changed.out;
    EXPECT_EQ(changed.out.find("games/3.html"), std::string::npos) << changed.out;
    EXPECT_EQ(host::ReadFileText(dest / "moregames/images/3.png"), image);
    EXPECT_NE(host::ReadFileText(dest / "games/3.html"), "<p>new text</p>");

    // The image back as it was: the page alone may change.
    fs::copy_file(kSample / "moregames/images/3.png", source / "moregames/images/3.png",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(Publish(source, dest, "https://games.example.org").status, 0);
    EXPECT_EQ(host::ReadFileText(dest / "games/3.html"), "<p>new text</p>");
}

// A URL is percent-encoded; the file it names is not.
TEST(Publish, DecodesImageUrlsBeforeLookingForTheirFiles) {
    apptest::TempDir temp;
    const fs::path source = temp / "content";
    fs::copy(kSample, source, fs::copy_options::recursive);
    fs::rename(source / "moregames/images/3.png", source / "moregames/images/game 3.png");
    ReplaceInCatalogue(source, "{{base}}/moregames/images/3.png",
                       "{{base}}/moregames/./images/game%203.png");
    const fs::path dest = temp / "site";
    const PublishOutcome r = Publish(source, dest, "https://games.example.org");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dest / "moregames/images/game 3.png"));
}

// Two runs of different content at one version into one DEST: one publishes, the other finds
// its catalogue and is refused; the catalogue left is the winner's.
TEST(Publish, TwoRunsAtOnceIntoOneDestQueueAndTheSecondIsRefused) {
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        apptest::TempDir temp;
        const fs::path dest = temp / "site";
        std::vector<fs::path> sources;
        for (const char* name : {"a", "b"}) {
            sources.push_back(temp / name);
            fs::copy(kSample, sources.back(), fs::copy_options::recursive);
            ReplaceInCatalogue(sources.back(), "Sample Game 3,", std::string("Game ") + name + ",");
        }
        std::vector<PublishOutcome> outcomes(2);
        {
            std::vector<std::thread> runs;
            for (std::size_t i = 0; i < 2; ++i) {
                runs.emplace_back([&, i] {
                    outcomes[i] = Publish(sources[i], dest, "https://games.example.org");
                });
            }
            for (std::thread& t : runs)
                t.join();
        }
        ASSERT_EQ(outcomes[0].status + outcomes[1].status, 1) << outcomes[0].out << "\n"
                                                              << outcomes[1].out;
        const std::size_t winner = outcomes[0].status == 0 ? 0 : 1;
        EXPECT_NE(outcomes[1 - winner].out.find("adsinfo_1.csv: already published with other "
                                                "content"),
                  std::string::npos)
            << outcomes[1 - winner].out;
        const std::string csv = host::ReadFileText(dest / "moregames/adsinfo_1.csv");
        EXPECT_NE(csv.find(std::string("Game ") + (winner == 0 ? "a" : "b") + ","),
                  std::string::npos);
    }
}

// A publish killed during its copy leaves temporary files that the next run removes; files of
// the user's that only look alike stay.
TEST(Publish, RemovesTheTemporaryFilesOfAnInterruptedRun) {
    apptest::TempDir temp;
    const fs::path dest = temp / "site";
    fs::create_directories(dest / "moregames/images");
    const fs::path stale = dest / "moregames/images/.3.png.tmp-4021-2975120734-0";
    host::WriteFileAtomic(stale, std::string_view("half an image"));
    host::WriteFileAtomic(dest / "notes.tmp-1", std::string_view("mine"));
    host::WriteFileAtomic(dest / ".notes.tmp-old", std::string_view("mine too"));
    const PublishOutcome r = Publish(kSample, dest, "https://games.example.org");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("removed 1 temporary file an interrupted publish left in DEST"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(dest / "notes.tmp-1"));
    EXPECT_TRUE(fs::exists(dest / ".notes.tmp-old"));
    for (const fs::path& entry : fs::recursive_directory_iterator(dest))
        EXPECT_FALSE(host::IsAtomicWriteTemporary(entry.filename().string())) << entry;
}

}  // namespace
}  // namespace xpromo
