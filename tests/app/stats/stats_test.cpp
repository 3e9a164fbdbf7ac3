// `xpromo stats`: access-log lines read as reports, the counts per version and game with their
// breakdowns, the outputs, and logs that are compressed, broken or hostile.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/stats/access_line.h"
#include "app/stats/stats.h"
#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"
#include "xpromo/host/media/texture.h"
#include "xpromo/host/storage/files.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using app::LineKind;

// One access-log line with address, time, request, status, size, referrer and agent. Request and
// time go in unchecked, so a case can pass "-" or "yesterday" to get a broken line.
std::string Line(const std::string& request, int status = 200,
                 const std::string& time = "24/Dec/2026:16:58:52 +0000") {
    return "203.0.113.7 - - [" + time + "] \"" + request + "\" " + std::to_string(status) +
           " 43 \"-\" \"Dalvik/2.1.0 (Linux; U; Android 14)\"";
}

// Puts a query into a GET for the pixel. It serves taps as well as impressions: the e parameter in
// the query decides which of them the line reports.
std::string Show(const std::string& query, int status = 200,
                 const std::string& time = "24/Dec/2026:16:58:52 +0000") {
    return Line("GET /moregames/r.gif?" + query + " HTTP/1.1", status, time);
}

// A log line and what the parser has to make of it. Keys and slot are compared only when the
// expected kind is Report.
struct LineCase {
    const char* name;
    std::string line;
    LineKind kind;
    std::vector<int> keys = {};  // for reports
    // The default of -1 also says that the report must not be a tap. Slot 0 is a real slot, as in
    // BelowABasePath.
    int slot = -1;               // for taps
};

class AccessLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(AccessLine, IsReadAsWhatItIs) {
    const LineCase& c = GetParam();
    app::ReportLine r;
    // Stops here on a wrong kind, since the fields of r mean nothing then.
    ASSERT_EQ(app::ParseAccessLine(c.line, r), c.kind) << c.line;
    if (c.kind != LineKind::Report)
        return;
    // The array can hold more than the line had; only the first keyCount entries belong to this
    // report.
    EXPECT_EQ(std::vector<int>(r.keys.begin(), r.keys.begin() + r.keyCount), c.keys);
    EXPECT_EQ(r.tap, c.slot >= 0);
    if (c.slot >= 0) {
        EXPECT_EQ(r.slot, c.slot);
    }
}

// Nine keys, the most a line may carry: the TenKeys case is malformed.
const std::string kKeys9 = "k=0,3,10,4,1,6,5,8,7";

// The kinds part as follows: a request that is no GET for the pixel is NotReport, a sound report
// answered outside 2xx is Failed (304 as well as 404), and a pixel request with a wrong query is
// Malformed. Several cases sit just past a limit: ten keys, slot 9, or version 2147483648, one
// more than a signed 32-bit integer holds. BinaryBytes passes a length because its text contains a
// zero byte, at which a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Lines, AccessLine,
    ::testing::Values(
        LineCase{"Show",
                 Show("e=show&v=3&o=portrait&" + kKeys9),
                 LineKind::Report,
                 {0, 3, 10, 4, 1, 6, 5, 8, 7}},
        LineCase{"Tap", Show("e=tap&v=3&o=landscape&k=4&s=5", 204), LineKind::Report, {4}, 5},
        LineCase{"BelowABasePath",
                 Line("GET /cdn/xpromo/moregames/r.gif?e=tap&v=3&o=portrait&k=0&s=0 HTTP/2.0"),
                 LineKind::Report,
                 {0},
                 0},
        LineCase{"EscapedCommas",
                 Show("e=show&v=3&o=portrait&k=0%2C1%2c2"),
                 LineKind::Report,
                 {0, 1, 2}},
        LineCase{"ParametersInAnyOrderAndOthersAdded",
                 Show("cb=99&s=2&k=7&o=portrait&v=3&e=tap"),
                 LineKind::Report,
                 {7},
                 2},
        LineCase{"NotFound", Show("e=show&v=3&o=portrait&k=0", 404), LineKind::Failed},
        LineCase{"NotModified", Show("e=show&v=3&o=portrait&k=0", 304), LineKind::Failed},
        LineCase{"OtherFile", Line("GET /moregames/ver.html HTTP/1.1"), LineKind::NotReport},
        LineCase{"PixelAsAnotherName", Line("GET /moregames/xr.gif?e=show HTTP/1.1"),
                 LineKind::NotReport},
        LineCase{"Head", Line("HEAD /moregames/r.gif?e=tap&v=3&o=portrait&k=0&s=0 HTTP/1.1"),
                 LineKind::NotReport},
        LineCase{"NoRequestLine", Line("-", 400), LineKind::NotReport},
        LineCase{"Empty", "", LineKind::Malformed},
        LineCase{"Prose", "the quick brown fox", LineKind::Malformed},
        LineCase{"NoClosingBracket", "1.2.3.4 - - [24/Dec/2026 \"GET / HTTP/1.1\" 200 1",
                 LineKind::Malformed},
        LineCase{"StatusNotANumber",
                 "1.2.3.4 - - [24/Dec/2026:16:58:52 +0000] \"GET / HTTP/1.1\" 2x0 1 \"-\" \"-\"",
                 LineKind::Malformed},
        LineCase{"Cut", "1.2.3.4 - - [24/Dec/2026:16:58:52 +0000] \"GET /moregames/r.gif?e=",
                 LineKind::Malformed},
        LineCase{"BadTime", Show("e=tap&v=3&o=portrait&k=0&s=0", 200, "yesterday"),
                 LineKind::Malformed},
        LineCase{"PixelWithoutQuery", Line("GET /moregames/r.gif HTTP/1.1"), LineKind::Malformed},
        LineCase{"Sideways", Show("e=show&v=3&o=sideways&k=0"), LineKind::Malformed},
        LineCase{"TenKeys", Show("e=show&v=3&o=portrait&k=0,1,2,3,4,5,6,7,8,9"),
                 LineKind::Malformed},
        LineCase{"KeyBeyondACatalogue", Show("e=show&v=3&o=portrait&k=0,10000"),
                 LineKind::Malformed},
        LineCase{"NegativeKey", Show("e=show&v=3&o=portrait&k=-1"), LineKind::Malformed},
        LineCase{"EmptyKey", Show("e=show&v=3&o=portrait&k=0,,1"), LineKind::Malformed},
        LineCase{"SlotBeyondTheBoard", Show("e=tap&v=3&o=portrait&k=0&s=9"), LineKind::Malformed},
        LineCase{"TapWithoutSlot", Show("e=tap&v=3&o=portrait&k=0"), LineKind::Malformed},
        LineCase{"ShowWithSlot", Show("e=show&v=3&o=portrait&k=0&s=1"), LineKind::Malformed},
        LineCase{"RepeatedParameter", Show("e=show&v=3&v=4&o=portrait&k=0"), LineKind::Malformed},
        LineCase{"VersionOverflow", Show("e=show&v=2147483648&o=portrait&k=0"),
                 LineKind::Malformed},
        LineCase{"BrokenEscape", Show("e=show&v=3&o=portrait&k=0%2"), LineKind::Malformed},
        LineCase{"UnknownEvent", Show("e=view&v=3&o=portrait&k=0"), LineKind::Malformed},
        LineCase{
            "BinaryBytes",
            std::string("\x01\xff\xfe [\x80] \"GET /moregames/r.gif?\x00\x1b HTTP/1.1\" 200", 44),
            LineKind::Malformed}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

// A small log of two versions, both orientations, two days, with lines to skip.
std::string SampleLog() {
    // The two times are only two seconds apart but on either side of midnight, so the breakdown by
    // day has to go by the date.
    const std::string day1 = "24/Dec/2026:23:59:59 +0000";
    const std::string day2 = "25/Dec/2026:00:00:01 +0000";
    std::string log;
    // Nine lines: six reports that count, one tap answered with 404, one other request and one
    // line of garbage. Key 2 stands in slot 1 in portrait and in slot 2 in landscape, which the
    // breakdowns below rely on. Garbage is wrapped in std::string because the elements of a braced
    // list in a loop must share one type.
    for (const std::string& l : {
             Show("e=show&v=1&o=portrait&k=0,2,1", 200, day1),
             Show("e=show&v=1&o=landscape&k=0,1,2", 200, day1),
             Show("e=tap&v=1&o=landscape&k=2&s=2", 200, day1),
             Show("e=show&v=2&o=portrait&k=0,5", 204, day2),
             Show("e=tap&v=2&o=portrait&k=5&s=1", 204, day2),
             Show("e=tap&v=2&o=portrait&k=0&s=0", 204, day2),
             Show("e=tap&v=2&o=portrait&k=0&s=0", 404, day2),  // the board sends it again
             Line("GET /moregames/ver.html HTTP/1.1"),
             std::string("garbage"),
         })
        log += l + "\n";
    return log;
}

struct StatsRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Calls the command's function within the test process and catches both streams, so a test sets
// the options directly and can look at output and errors apart.
StatsRun RunStats(const app::StatsOptions& options) {
    std::ostringstream out, err;
    StatsRun r;
    r.status = app::RunStats(options, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(Stats, CountsImpressionsAndTapsPerVersionAndGame) {
    apptest::TempDir temp;
    host::WriteFileAtomic(temp / "access.log", SampleLog());
    // The catalogue's text holds no version, yet its names go to the rows of version 2 only: key 0
    // is "Zero" there and stays unnamed under version 1.
    host::WriteFileAtomic(temp / "adsinfo_2.csv",
                          "name,key,image,link\r\nZero,0,http://h/0.png,http://h/0\r\n"
                          "Five,5,http://h/5.png,http://h/5\r\n");
    app::StatsOptions o;
    o.logs = {(temp / "access.log").string()};
    o.catalogues = {temp / "adsinfo_2.csv"};
    StatsRun r = RunStats(o);
    EXPECT_EQ(r.status, 0) << r.err;
    // Key 2 of version 1 was shown in both orientations and tapped once, so 1 of 2 gives 50.0%.
    // Key 0 of version 2 was shown once and tapped twice, but the tap answered with 404 is left
    // out; counting it would give 200%.
    EXPECT_EQ(r.out,
              "version    key  game                    impressions       taps  tap rate\n"
              "      1      0  (not in the catalogue)            2          0      0.0%\n"
              "      1      1  (not in the catalogue)            2          0      0.0%\n"
              "      1      2  (not in the catalogue)            2          1     50.0%\n"
              "      2      0  Zero                              1          1    100.0%\n"
              "      2      5  Five                              1          1    100.0%\n"
              "9 lines: 6 reports counted; skipped 1 other requests, 1 malformed, 1 reports not "
              "answered with 2xx (the board sends them again)\n");

    struct ByCase {
        app::Breakdown by;
        std::vector<std::string> rows;  // version key part impressions taps
    };
    // In the breakdown by slot, key 2 of version 1 gets two rows: k=0,2,1 puts it in slot 1 and
    // k=0,1,2 in slot 2, and the tap with s=2 goes to the second. By day the same impressions fall
    // into one row again.
    for (const ByCase& c : {
             ByCase{app::Breakdown::Slot,
                    {"1 0 0 2 0", "1 1 1 1 0", "1 1 2 1 0", "1 2 1 1 0", "1 2 2 1 1", "2 0 0 1 1",
                     "2 5 1 1 1"}},
             ByCase{
                 app::Breakdown::Orientation,
                 {"1 0 portrait 1 0", "1 0 landscape 1 0", "1 1 portrait 1 0", "1 1 landscape 1 0",
                  "1 2 portrait 1 0", "1 2 landscape 1 1", "2 0 portrait 1 1", "2 5 portrait 1 1"}},
             ByCase{app::Breakdown::Day,
                    {"1 0 2026-12-24 2 0", "1 1 2026-12-24 2 0", "1 2 2026-12-24 2 1",
                     "2 0 2026-12-25 1 1", "2 5 2026-12-25 1 1"}},
         }) {
        // The options are reused with the same log; only the breakdown, the format and the
        // catalogues change.
        o.by = c.by;
        o.json = true;
        o.catalogues.clear();
        r = RunStats(o);
        const nlohmann::json j = nlohmann::json::parse(r.out);
        SCOPED_TRACE(j["by"].get<std::string>());
        std::vector<std::string> rows;
        for (const auto& row : j["rows"]) {
            // The column is named after the breakdown itself, so the value of "by" is also the key
            // to look up. A slot is a number, the other two are texts; dumping a text would add
            // quotes, hence the two ways of printing it below.
            const auto& part = row[j["by"].get<std::string>()];
            rows.push_back(std::to_string(row["version"].get<int>()) + " " +
                           std::to_string(row["key"].get<int>()) + " " +
                           (part.is_string() ? part.get<std::string>() : part.dump()) + " " +
                           std::to_string(row["impressions"].get<int>()) + " " +
                           std::to_string(row["taps"].get<int>()));
            // Without a catalogue the JSON rows leave the name out altogether, where the text
            // table prints a placeholder.
            EXPECT_FALSE(row.contains("game"));
        }
        EXPECT_EQ(rows, c.rows);
        // The parts add up to the lines read: 6 + 1 + 1 + 1 = 9.
        EXPECT_EQ(j["lines"], nlohmann::json::parse(R"({"read": 9, "reports": 6, "not_reports": 1,
                      "malformed": 1, "failed": 1, "table_full": 0})"));
    }
}

// Rotated logs: plain and gzip files (several members too) count together, in any mix.
TEST(Stats, GzipAndPlainLogsAddUp) {
    apptest::TempDir temp;
    const std::string log = SampleLog();
    host::WriteFileAtomic(temp / "access.log", log);
    {
        gzFile gz = gzopen((temp / "access.log.1.gz").c_str(), "wb");
        ASSERT_TRUE(gz);
        gzwrite(gz, log.data(), static_cast<unsigned>(log.size()));
        // Closing writes out what is still buffered and the end of the gzip member. It has to come
        // before the file is opened again for appending.
        gzclose(gz);
        // A second member appended, as `cat a.gz b.gz` makes.
        gz = gzopen((temp / "access.log.1.gz").c_str(), "ab");
        gzwrite(gz, log.data(), static_cast<unsigned>(log.size()));
        gzclose(gz);
    }
    app::StatsOptions o;
    o.logs = {(temp / "access.log").string(), (temp / "access.log.1.gz").string()};
    o.json = true;
    const StatsRun r = RunStats(o);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The sample is read three times, once plain and once from each gzip member: 3 × 9 = 27 lines,
    // 3 × 6 = 18 reports. Finding only the first member would give 18 and 12.
    EXPECT_EQ(j["lines"]["read"], 27);
    EXPECT_EQ(j["lines"]["reports"], 18);
    EXPECT_EQ(j["rows"][2]["taps"], 3);  // version 1, key 2
}

// A log that cannot be read is named and costs exit 1; the others, and the lines of a broken
// gzip before its break, are still counted.
TEST(Stats, UnreadableLogsAreNamedAndTheRestCounted) {
    apptest::TempDir temp;
    std::string log;
    // Many lines are needed so that half of the compressed stream still unpacks to a good number
    // of whole ones.
    for (int i = 0; i < 20000; ++i)
        log += Show("e=tap&v=1&o=portrait&k=" + std::to_string(i % 100) + "&s=1") + "\n";
    // As large as the plain text, which is ample for lines this repetitive. The check for
    // Z_STREAM_END below confirms that the whole stream fitted in one call.
    std::string packed(log.size(), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    // A gzip stream (windowBits 31) cut in its middle.
    z_stream z{};
    // The value 31 is the largest window, 15, plus 16, which asks zlib for a gzip header and
    // trailer.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(log.data());
    z.avail_in = static_cast<uInt>(log.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packedSize = z.total_out;
    deflateEnd(&z);
    // Half of the bytes: the header and the first blocks are intact, the rest and the trailer are
    // gone.
    host::WriteFileAtomic(temp / "cut.gz", std::string_view(packed.data(), packedSize / 2));
    host::WriteFileAtomic(temp / "good.log", SampleLog());
    fs::create_directories(temp / "folder");

    app::StatsOptions o;
    // The readable log comes last, so its lines count only if the run goes on after each of the
    // four failures. /dev/zero opens and delivers bytes without end, so the run can finish only by
    // giving it up.
    o.logs = {(temp / "missing.log").string(), (temp / "cut.gz").string(),
              (temp / "folder").string(), "/dev/zero", (temp / "good.log").string()};
    o.json = true;
    const StatsRun r = RunStats(o);
    EXPECT_EQ(r.status, 1);
    for (const char* name : {"missing.log", "cut.gz", "folder", "/dev/zero"})
        EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The good log brings exactly 6 reports, so whatever exceeds that was recovered from the cut
    // file.
    const auto reports = j["lines"]["reports"].get<std::uint64_t>();
    EXPECT_GT(reports, 6u);          // some of the cut file's lines
    EXPECT_LT(reports, 20000u + 6);  // not all of them
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant instead of a second #if further down, so the memory check is compiled in either case.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Huge lines, binary bytes, malformed lines, endless versions and a million lines through a
// pipe: every line is counted, none is fatal, and memory stays bounded by the table's cap.
TEST(Stats, AHostileLogIsReadInBoundedMemory) {
    apptest::TempDir temp;
    const fs::path fifo = temp / "hostile.pipe";
    // A pipe has no size to ask for and cannot be read twice, so the log has to be handled as a
    // stream.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    constexpr int kLines = 1'000'000;
    std::uint64_t bytes = 0;
    // The writer needs a thread of its own: opening a pipe for writing waits until someone opens
    // it for reading, and a full pipe blocks until it is drained. Writing first and reading
    // afterwards would never get past the opening.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        const std::string huge(8 * 1024 * 1024, 'A');
        std::string binary;
        // Each of the 256 byte values once, with the line break replaced by a space so that the
        // text stays one line.
        for (int b = 0; b < 256; ++b)
            binary += b == '\n' ? ' ' : static_cast<char>(b);
        for (int i = 0; i < kLines; ++i) {
            std::string line;
            // The remainder deals out five kinds of line, 200,000 of each.
            switch (i % 5) {
                case 0:  // a new version each time: only the cap stops the table
                    line = Show("e=show&v=" + std::to_string(i) + "&o=portrait&" + kKeys9);
                    break;
                case 1:
                    line = binary;
                    break;
                case 2:
                    line = "1.2.3.4 - - [24/Dec/2026:16:58:52 +0000] \"GET /moregames/r.gif?e=";
                    break;
                case 3:
                    line = Show("e=tap&v=1&o=portrait&k=0&s=0");
                    break;
                default:
                    // True for 4, 100,004 and so on up to 900,004, which is ten times. All of them
                    // leave remainder 4 when divided by 5, so they do reach this branch.
                    line = i % 100'000 == 4 ? huge : Line("GET /moregames/ver.html HTTP/1.1");
            }
            out << line << '\n';
            bytes += line.size() + 1;
        }
        out << huge;  // the last line, without its line break
        bytes += huge.size();
    });
    // The figure is the peak of the whole process, so the writer's own 8 MiB strings are part of
    // it too.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    app::StatsOptions o;
    o.logs = {fifo.string()};
    o.json = true;
    const StatsRun r = RunStats(o);
    // Joined before the first check that can leave the test: destroying a thread that is still
    // joinable ends the process. It also makes reading bytes below free of a race with the writer.
    writer.join();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // Malformed lines and a full table do not count as failure; the exit status stays 0.
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The extra line is the last one, which counts although no line break follows it.
    EXPECT_EQ(j["lines"]["read"], kLines + 1);
    // The binary and the cut-off lines make 400,000, the huge ones inside the loop 10 and the one
    // at the end 1, so 400,011.
    EXPECT_EQ(j["lines"]["malformed"], 2 * kLines / 5 + kLines / 100'000 + 1);
    const auto counted = j["lines"]["reports"].get<std::uint64_t>();
    const auto full = j["lines"]["table_full"].get<std::uint64_t>();
    // Reports come from two of the five kinds, 400,000 in all. Each is either counted or noted as
    // not fitting the table, so none may vanish.
    EXPECT_EQ(counted + full, 2u * kLines / 5);
    // Uncapped, 200,000 versions with nine keys each would need 1.8 million rows, so the cap has
    // to be reached.
    EXPECT_GT(full, 0u);
    EXPECT_LE(j["rows"].size(), app::ReportTable::kMaxRows);
    // Hundreds of megabytes in, a table of bounded size kept (ru_maxrss is in KiB). A
    // sanitizer's quarantine keeps freed memory on purpose, so the bound holds only without.
    EXPECT_GT(bytes, 150u * 1024 * 1024);
    if (!kSanitized) {
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 120 * 1024);
    }
}

TEST(Stats, DrawsTheTapRateByGame) {
    apptest::TempDir temp;
    host::WriteFileAtomic(temp / "access.log", SampleLog());
    // Runs the real binary here, as the drawing and the option names are under test and not only
    // the counting.
    const apptest::CliRun r = apptest::RunXpromo({"stats", (temp / "access.log").string(), "--png",
                                                  (temp / "chart.png").string(), "--by", "day"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = host::ReadFileText(temp / "chart.png");
    const auto image =
        host::DecodeImage({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1200);
    // Five bars of 40 pixels, for keys 0, 1 and 2 of version 1 and keys 0 and 5 of version 2, so
    // 80 + 200 + 50 = 330.
    EXPECT_EQ(image->height, 80 + 5 * 40 + 50);  // one bar a game, whatever --by says
    // Bars are drawn: some pixels are the bar's blue.
    bool blue = false;
    // Steps pixel by pixel through four bytes each and stops at the first match; alpha is not
    // looked at.
    for (std::size_t i = 0; i + 3 < image->rgba.size() && !blue; i += 4)
        blue = image->rgba[i] == 0x2f && image->rgba[i + 1] == 0x6f && image->rgba[i + 2] == 0xc0;
    EXPECT_TRUE(blue);

    // An unknown breakdown, or no log at all, is a mistake in the command line and gives 2, while
    // a log that cannot be read gives 1.
    EXPECT_EQ(apptest::RunXpromo({"stats", (temp / "access.log").string(), "--by", "week"}).status,
              2);
    EXPECT_EQ(apptest::RunXpromo({"stats"}).status, 2);
}

}  // namespace
}  // namespace xpromo
