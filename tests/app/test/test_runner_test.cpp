// `xpromo test`: the shipped scene tests and JUnit XML, a failing copy with its line, expected
// and actual value, headers, and the exit status for files that cannot run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using apptest::TempDir;

// The -1 also stands for a child that gave no exit status in time, so a hang cannot pass for the
// 0, 1 or 2 that the tests expect.
struct TestRun {
    int status = -1;
    std::string out;
};

// Puts the binary and its test command in front of args, then gathers standard output line by
// line. Standard error goes to stderr.txt in folder, so the exact comparison of out sees report
// lines alone.
TestRun RunTest(std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), {apptest::XpromoBinary().string(), "test"});
    apptest::Subprocess child(args, folder / "stderr.txt");
    TestRun run;
    while (auto line = child.ReadLine(120))
        run.out += *line + "\n";
    run.status = child.Wait(120).value_or(-1);
    return run;
}

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so an absent out.xml turns up as a failed expectation and not as an exception.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// text is written out before a child process starts.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const fs::path kSamples = fs::path(XPROMO_SOURCE_DIR) / "samples";

// A copy of a shipped test with its scene beside it, as ../scenes/NAME.
fs::path CopySample(const TempDir& dir, const std::string& test, const std::string& scene) {
    fs::create_directories(dir / "tests");
    fs::create_directories(dir / "scenes");
    // copy_file throws when the target exists, so one TempDir can take a given sample once.
    fs::copy_file(kSamples / "scenes" / scene, dir / "scenes" / scene);
    fs::copy_file(kSamples / "tests" / test, dir / "tests" / test);
    return dir / "tests" / test;
}

// Runs the samples where they lie, so the 6 below is the number of files in samples/tests and
// changes when a sample is added or removed.
TEST(SceneTests, TheShippedTestsPassAndWriteJUnitXmlWithASuitePerFile) {
    TempDir dir;
    const auto run =
        RunTest({(kSamples / "tests").string(), "--junit", (dir / "out.xml").string()}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.out << ReadText(dir / "stderr.txt");
    EXPECT_NE(run.out.find("ok " + (kSamples / "tests" / "ads.play").generic_string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("6 passed, 0 failed\n"), std::string::npos) << run.out;
    const std::string xml = ReadText(dir / "out.xml");
    // rfind with start position 0 can match at the front of the text alone, which makes this a
    // prefix check.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u);
    // The space after the tag name keeps the root element testsuites out of the count.
    EXPECT_EQ(Count(xml, "<testsuite "), 6);
    EXPECT_EQ(Count(xml, "<testsuite "), Count(xml, "</testsuite>"));
    EXPECT_EQ(Count(xml, "<system-out>"), 6);
    EXPECT_EQ(Count(xml, "<failure"), 0);
    EXPECT_NE(xml.find("<testcase name=\"line 7: sdk ads initialize "
                       "[&quot;sample-rewarded-unit&quot;]\""),
              std::string::npos);
}

TEST(SceneTests, AnEditedExpectationFailsWithItsLineTheExpectedAndTheActualValue) {
    TempDir dir;
    const fs::path file = CopySample(dir, "ads.play", "ads.json");
    std::string text = ReadText(file);
    const std::string line = "4.5 expect RewardAdmob.Load == 0\n";
    // Stops here if the sample no longer holds this line, since replace with npos as its position
    // would throw.
    ASSERT_NE(text.find(line), std::string::npos);
    text.replace(text.find(line), line.size(), "4.5 expect RewardAdmob.Load == 1\n");
    WriteText(file, text);

    const auto run =
        RunTest({(dir / "tests").string(), "--junit", (dir / "out.xml").string()}, dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "FAILED " + file.generic_string() +
                           "\n  expect FAILED: line 26: RewardAdmob.Load == 1, was 0 (at 4.500)\n"
                           "0 passed, 1 failed\n");
    const std::string xml = ReadText(dir / "out.xml");
    EXPECT_NE(xml.find("<failure message=\"expect FAILED: line 26: RewardAdmob.Load == 1, was 0 "
                       "(at 4.500)\" type=\"expectation\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("main expect FAILED: line 26"), std::string::npos);  // the report
}

TEST(SceneTests, HeaderOptionsAndEnvironmentReachEachRunOnItsOwnFromTheFilesFolder) {
    TempDir dir;
    fs::create_directories(dir / "t" / "data");
    fs::copy_file(kSamples / "scenes" / "utilities.json", dir / "t" / "game.json");
    // 02:30 on 29 March 2026 exists in Tokyo; Berlin skips that hour, so its clock line is bad.
    // Files that run at the same time keep to data folders of their own.
    const std::string body =
        "0.5 call Game/TimeGet.SetTime\n"
        "1 clock 2026-03-29T02:30:00\n"
        "1 expect Game/TimeGet.Time == 0\n";
    WriteText(dir / "t" / "tokyo.play",
              "#! scenes: game.json\n#! env: TZ=Asia/Tokyo\n"
              "#! options: --seed 5 --data data --now \"2026-03-29T01:00:00\"\n" +
                  body);
    WriteText(dir / "t" / "berlin.play",
              "#! scenes: game.json\n#! env: TZ=Europe/Berlin\n"
              "#! options: --seed 5 --now \"2026-03-29T01:00:00\"\n" +
                  body);
    const auto run = RunTest({(dir / "t").string()}, dir.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("FAILED " + (dir / "t" / "berlin.play").generic_string() +
                           "\n  bad script: script line 5: '2026-03-29T02:30:00' is not a local "
                           "time"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ok " + (dir / "t" / "tokyo.play").generic_string()), std::string::npos)
        << run.out;
    // --data named the file's own folder's data/, which now holds the settings of the run.
    EXPECT_TRUE(fs::exists(dir / "t" / "data" / "settings.sqlite"));
}

// One good sample sits among four files that fail for different reasons: no header, an absent
// scene, an incomplete expect line and a reserved option. The summary counts them as failed, but
// the status is 2, not the 1 of a failed expectation.
TEST(SceneTests, FilesThatCannotRunExitTwoAndTheOthersStillRun) {
    TempDir dir;
    CopySample(dir, "sprites.play", "sprites.json");
    WriteText(dir / "tests" / "no_header.play", "1 expect scene 0\n");
    WriteText(dir / "tests" / "missing.play", "#! scenes: nowhere.json\n1 expect scene 0\n");
    WriteText(dir / "tests" / "bad.play", "#! scenes: ../scenes/sprites.json\n1 expect scene\n");
    WriteText(dir / "tests" / "own.play",
              "#! scenes: ../scenes/sprites.json\n#! options: --json\n");
    const auto run = RunTest({(dir / "tests").string()}, dir.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("ok " + (dir / "tests" / "sprites.play").generic_string()),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("no scenes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("nowhere.json"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("script line 2: usage: TIME expect scene N"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("--json is the test runner's own option"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 passed, 4 failed\n"), std::string::npos) << run.out;

    EXPECT_EQ(RunTest({(dir / "none").string()}, dir.Path()).status, 2);
}

}  // namespace
}  // namespace xpromo
