// The catalogue checker: every rule the board relies on, at its line.
#include "app/content/catalogue_check.h"

#include <gtest/gtest.h>

#include "xpromo/board/board_limits.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace xpromo {
namespace {

// Builds small catalogue texts in memory and compares what app::CheckCatalogue reports with the
// expected problems, their file lines and the wording of their messages. The text builders place
// key k on file line k + 2, after a one-line header, and the expected line numbers rest on that. A
// table drives the single-rule cases; the later tests cover the base address, the rule options,
// the entry limit and the sample file on disk. The last test feeds in damaged text and asks only
// that the checker returns and that each problem has a message.
std::string Line(int key) {
    const std::string k = std::to_string(key);
    return "Game " + k + "," + k + ",{{base}}/moregames/images/" + k + ".jpg,{{base}}/games/" + k +
           ".html\r\n";
}

// A catalogue the board reads cleanly: header and keys 0..n-1, CR LF throughout.
std::string Good(int n) {
    std::string text = "name,key,image,link\r\n";
    for (int k = 0; k < n; ++k)
        text += Line(k);
    return text;
}

std::string Catalogue(const std::vector<int>& keys) {
    std::string text = "name,key,image,link\r\n";
    for (int k : keys)
        text += Line(k);
    return text;
}

// Good(10) with the data line of `key` (file line key + 2) replaced.
std::string WithLine(int key, const std::string& line) {
    std::string text = "name,key,image,link\r\n";
    // The replacement goes in exactly as given, so it must bring its own line ending; the cases
    // about a bare LF depend on that.
    for (int k = 0; k < 10; ++k)
        text += k == key ? line : Line(k);
    return text;
}

// Replaces from left to right and steps over the text just inserted, so a replacement that
// contains `from` is not replaced again: "\r\n" can become "\r\n\r\n\n\r\n" without looping.
// `from` must not be empty, because an empty string is found at every position and the loop would
// not end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
        s.replace(at, from.size(), to);
    }
    return s;
}

struct Expected {
    int line;
    std::string fragment;
};

// The problems are listed in the order the checker reports them, and an empty list means that the
// text must pass without any.
struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> problems;
};

TEST(CatalogueCheck, FlagsEachBrokenRuleAtItsLine) {
    // These three texts differ from Good(10) only in a line ending, which WithLine could also do
    // but less visibly. Here the last CR LF goes, so the final link ends at the end of the text.
    std::string noFinalBreak = Good(10);
    noFinalBreak.resize(noFinalBreak.size() - 2);
    // Removes only the LF, so the text ends in a CR that no LF follows.
    std::string crWithoutLf = Good(10);
    crWithoutLf.pop_back();
    std::string oneBareLf = Good(10);
    oneBareLf.replace(oneBareLf.find("3.html\r\n"), 8, "3.html\n");

    const std::vector<Case> cases = {
        {"clean", Good(10), {}},
        {"byte-order mark", "\xEF\xBB\xBF" + Good(10), {}},
        {"no final line break: the last link is taken whole", noFinalBreak, {}},
        {"empty lines and a lone CR are skipped",
         ReplaceAll(Good(10), "3.html\r\n", "3.html\r\n\r\n\n\r\n"),
         {}},
        {"key with sign and white space",
         WithLine(3, "Game 3, +3 ,http://h/3.jpg,http://h/3\r\n"),
         {}},
        {"broken UTF-8 in a name",
         WithLine(1, "Game \xC3\x28,1,http://h/1.jpg,http://h/1\r\n"),
         {{3, "line 3: invalid UTF-8 at column 6 (byte 0xC3)"}}},
        {"overlong UTF-8",
         WithLine(1, "Game \xC0\xAF,1,http://h/1.jpg,http://h/1\r\n"),
         {{3, "invalid UTF-8"}}},
        {"one bare LF",
         oneBareLf,
         {{5,
           "line 5: ends in a bare LF instead of CR LF, so the board cuts the last character "
           "of the link: \"{{base}}/games/3.html\" becomes \"{{base}}/games/3.htm\""}}},
        {"a bare LF cuts a whole UTF-8 character off the link",
         WithLine(3, "Game 3,3,http://h/3.jpg,http://h/caf\xC3\xA9\n"),
         {{5, "\"http://h/caf\xC3\xA9\" becomes \"http://h/caf\""}}},
        {"CR without the final LF keeps the CR in the last link",
         crWithoutLf,
         {{11, "link keeps its carriage return"}}},
        {"CR inside a line",
         WithLine(2, "Game 2,2,http://h/2.jpg,http://h/\r2\r\n"),
         {{4, "carriage return inside the line at column 34"},
          {4, "link \"http://h/\\r2\" contains white space or a control character"}}},
        {"missing header",
         Good(10).substr(std::string("name,key,image,link\r\n").size()),
         {{1, "line 1: looks like a data line (key 0), but the first line is a header"},
          {2, "first data line has key 1"},
          {10, "key 9 is outside 0 to 8"},
          {0, "key 0 missing"}}},
        {"three fields",
         WithLine(3, "Game 3,3,http://h/3.jpg\r\n"),
         {{5, "line 5: has 3 fields, at least 4 are needed (name, key, image, link)"}}},
        {"key that is not an integer",
         WithLine(3, "Game 3,x1,http://h/3.jpg,http://h/3\r\n"),
         {{5, "line 5: key \"x1\" is not an integer"}, {0, "key 3 missing"}}},
        {"key beyond 32 bits",
         WithLine(3, "Game 3,4294967296,http://h/3.jpg,http://h/3\r\n"),
         {{5, "key \"4294967296\" is beyond the 32-bit integer range"}, {0, "key 3 missing"}}},
        {"repeated key",
         WithLine(4, Line(3)),
         {{6, "line 6: key 3 repeats the key of line 5"}, {0, "key 4 missing"}}},
        {"keys not 0 to N-1",
         WithLine(9, Line(12)),
         {{11, "line 11: key 12 is outside 0 to 9, the keys of a catalogue of 10 entries"},
          {0, "key 9 missing; the keys must be exactly 0 to 9"}}},
        {"first data line without key 0",
         Catalogue({1, 0, 2, 3, 4, 5, 6, 7, 8, 9}),
         {{2,
           "line 2: the first data line has key 1; it must hold key 0, the featured entry "
           "(key 0 is on line 3)"}}},
        {"fewer than nine entries", Good(8), {{0, "8 entries; the board needs at least 9"}}},
        {"header only", "name,key,image,link\r\n", {{0, "0 entries"}}},
        {"empty file", "", {{0, "the file is empty"}}},
        {"empty link", WithLine(2, "Game 2,2,http://h/2.jpg,\r\n"), {{4, "line 4: empty link"}}},
        {"empty link field without CR",
         WithLine(2, "Game 2,2,http://h/2.jpg,\n"),
         {{4, "bare LF"}, {4, "line 4: the link field is empty; the board stops reading"}}},
        {"five fields cut a real character",
         WithLine(2, "Game 2,2,http://h/2.jpg,http://h/2.html,extra\r\n"),
         {{4,
           "line 4: 5 fields; the line's CR ends the last field, so the board cuts a real "
           "character of the link: \"http://h/2.html\" becomes \"http://h/2.htm\""}}},
        {"image URL not http",
         WithLine(2, "Game 2,2,ftp://h/2.jpg,http://h/2\r\n"),
         {{4, "line 4: image URL \"ftp://h/2.jpg\" is not an http or https URL"}}},
        {"image URL without host",
         WithLine(2, "Game 2,2,https:///2.jpg,http://h/2\r\n"),
         {{4, "has no host"}}},
        {"image URL with a space",
         WithLine(2, "Game 2,2,http://h/my 2.jpg,http://h/2\r\n"),
         {{4, "contains white space"}}},
        {"image URL relative",
         WithLine(2, "Game 2,2,/moregames/images/2.jpg,http://h/2\r\n"),
         {{4, "is not an http or https URL"}}},
        {"store links the board opens",
         WithLine(2, "Game 2,2,http://h/2.jpg,market://details?id=g2\r\n") +
             "Game 10,10,http://h/10.jpg,ITMS-APPS://apps.example/app/id10\r\n",
         {}},
        {"link relative",
         WithLine(2, "Game 2,2,http://h/2.jpg,/games/2.html\r\n"),
         {{4, "line 4: link \"/games/2.html\" is not an absolute URL"}}},
        {"link with a refused scheme",
         WithLine(2, "Game 2,2,http://h/2.jpg,javascript:alert(1)\r\n"),
         {{4,
           "has the scheme \"javascript\", which the board refuses to open (it opens http, "
           "https, market, itms-apps)"}}},
        {"link without host",
         WithLine(2, "Game 2,2,http://h/2.jpg,https:///2\r\n"),
         {{4, "link \"https:///2\" has no host"}}},
    };
    // The trace puts the name of the case into each failure message, since all cases share the
    // same assertions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = app::CheckCatalogue(c.text);
        // The counts must agree before the loop below indexes both lists. A mismatch ends the
        // whole test, so later cases do not run; the lambda runs only then and prints the problems
        // that were found.
        ASSERT_EQ(report.problems.size(), c.problems.size()) << [&] {
            std::string all;
            for (const auto& p : report.problems)
                all += std::to_string(p.line) + " " + p.message + "\n";
            return all;
        }();
        // Compares by position, so the order of the problems is part of what is tested. The line
        // must match exactly, while the message need only contain the fragment, which lets a case
        // leave out wording it does not care about.
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(report.problems[i].line, c.problems[i].line) << report.problems[i].message;
            EXPECT_NE(report.problems[i].message.find(c.problems[i].fragment), std::string::npos)
                << report.problems[i].message;
        }
    }
}

TEST(CatalogueCheck, BareLineFeedsFlagEveryDataLine) {
    const auto report = app::CheckCatalogue(ReplaceAll(Good(10), "\r\n", "\n"));
    // Ten problems for eleven lines: the header has lost its CR too, but no link is read from it.
    ASSERT_EQ(report.problems.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(report.problems[i].line, i + 2);
        EXPECT_NE(report.problems[i].message.find("cuts the last character of the link"),
                  std::string::npos);
    }
    // What the board would open: every link one character short.
    ASSERT_EQ(report.entries.size(), 10u);
    // The entry holds the link as cut, with {{base}} filled in by the address used when the caller
    // passes none.
    EXPECT_EQ(report.entries[0].link, "http://127.0.0.1/games/0.htm");
}

TEST(CatalogueCheck, SampleCatalogueIsCleanAndReadsAsTheBoardSeesIt) {
    const auto path =
        std::filesystem::path(XPROMO_SOURCE_DIR) / "samples/content/moregames/adsinfo_1.csv";
    // Binary mode keeps the CR LF pairs as they are on disk; a text-mode read may translate them
    // on some platforms and change what is being checked.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // Stream-buffer iterators copy every byte, while formatted reading would skip white space,
    // including the line breaks.
    const std::string text(std::istreambuf_iterator<char>(in), {});

    const auto report = app::CheckCatalogue(text, "http://127.0.0.1:8080");
    EXPECT_TRUE(report.Ok()) << report.problems.front().message;
    ASSERT_EQ(report.entries.size(), 12u);
    // Entries come in file order, and the sample lists its keys in ascending order, so index, key
    // and line move together.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(report.entries[k].key, k);
        EXPECT_EQ(report.entries[k].line, k + 2);
    }
    // Key 0 is a .jpg and key 1 a .png, so the addresses come from the image field of the file and
    // are not built from the key.
    EXPECT_EQ(report.entries[0].imageUrl, "http://127.0.0.1:8080/moregames/images/0.jpg");
    EXPECT_EQ(report.entries[1].imageUrl, "http://127.0.0.1:8080/moregames/images/1.png");
    EXPECT_EQ(report.entries[11].link, "http://127.0.0.1:8080/games/11.html");
}

TEST(CatalogueCheck, BaseAddressIsWhatTheImageUrlsAreCheckedWith) {
    const auto report = app::CheckCatalogue(Good(9), "file:///srv");
    // Nine entries with two problems each, image before link, so even indexes are images and odd
    // ones links. The text alone would pass; the base makes both addresses unacceptable.
    ASSERT_EQ(report.problems.size(), 18u);
    EXPECT_EQ(report.problems[0].message,
              "line 2: image URL \"file:///srv/moregames/images/0.jpg\" is not an http or https "
              "URL");
    EXPECT_NE(report.problems[1].message.find("line 2: link \"file:///srv/games/0.html\" has the "
                                              "scheme \"file\", which the board refuses"),
              std::string::npos)
        << report.problems[1].message;
}

// A static host serves the file as it is: a placeholder left in it reaches the board.
TEST(CatalogueCheck, PublishedCatalogueMustNotHoldThePlaceholder) {
    app::CatalogueRules published;
    published.placeholderAllowed = false;
    const auto report = app::CheckCatalogue(Good(9), "http://cdn.example", published);
    // Again two problems for each of nine entries. A base is passed here as well, but the fields
    // are judged as written, so it does not hide the placeholder.
    ASSERT_EQ(report.problems.size(), 18u);
    EXPECT_EQ(report.problems[0].line, 2);
    EXPECT_NE(report.problems[0].message.find("image URL \"{{base}}/moregames/images/0.jpg\" "
                                              "still holds the placeholder {{base}}"),
              std::string::npos)
        << report.problems[0].message;
    EXPECT_NE(report.problems[1].message.find("link \"{{base}}/games/0.html\" still holds"),
              std::string::npos)
        << report.problems[1].message;

    // The board's allow-list can be set per game; the checker takes the same list.
    app::CatalogueRules storeOnly;
    storeOnly.linkSchemes = {" Market "};  // spaces and case as a stored setting may have them
    // With only market allowed, each of the nine http links is refused. The http images stay
    // acceptable because the list applies to links alone, hence 9 and not 18.
    EXPECT_EQ(app::CheckCatalogue(Good(9), "http://cdn.example", storeOnly).problems.size(), 9u);
}

// Unless told otherwise the checker allows the schemes the board opens without a setting.
TEST(CatalogueCheck, DefaultLinkSchemesAreTheBoards) {
    std::string joined;
    // The loop keeps the temporary CatalogueRules alive because it names a member of it directly;
    // going through a function that returns a reference would not, before C++23.
    for (const std::string& scheme : app::CatalogueRules{}.linkSchemes)
        joined += (joined.empty() ? "" : ",") + scheme;
    // Order and separator count here: the board holds its default as one comma-separated string,
    // so adding a scheme means changing both places alike.
    EXPECT_EQ(joined, board::kDefaultLinkSchemes);
}

// The board refuses a catalogue of more entries than its limit, at the first one too many.
TEST(CatalogueCheck, MoreEntriesThanTheBoardTakesIsAProblemAtTheFirstOneTooMany) {
    const int limit = static_cast<int>(board::kMaxCatalogueEntries);
    // Exactly the limit is still accepted, which pins the boundary from below.
    EXPECT_TRUE(app::CheckCatalogue(Good(limit)).Ok());

    const auto report = app::CheckCatalogue(Good(limit + 1));
    ASSERT_EQ(report.problems.size(), 1u) << report.problems.front().message;
    EXPECT_EQ(report.problems[0],
              (app::CatalogueProblem{limit + 2,
                                     "line 10002: the catalogue holds more than 10000 "
                                     "entries"}));
}

// Cheap stand-in for the fuzzer in every build: prefixes and corrupted bytes of a real file.
TEST(CatalogueCheck, NeverFailsOnDamagedInput) {
    const std::string text = Good(12);
    // Runs from the empty text to the whole one, so the input ends once after each byte, also
    // between CR and LF and inside a field. The reports are dropped; a crash or an exception is
    // what fails here.
    for (std::size_t n = 0; n <= text.size(); ++n)
        app::CheckCatalogue(text.substr(0, n));
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = text;
        // Up to four bytes change in a round, fewer if a position repeats or the new value equals
        // the old one. Replacing bytes keeps the length.
        for (int i = 0; i < 4; ++i) {
            damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
        }
        const auto report = app::CheckCatalogue(damaged);
        for (const auto& p : report.problems)
            EXPECT_FALSE(p.message.empty());
    }
}

}  // namespace
}  // namespace xpromo
