// JUnit XML of a test run.
#include "app/test/junit.h"

#include <fmt/format.h>

namespace xpromo::app {

namespace {

// Text for XML 1.0: markup escaped, control characters it cannot hold dropped, bytes that are
// not UTF-8 replaced.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // `continue` inside the switch acts on the enclosing loop, so an escaped character skips
        // the byte checks below.
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            default:
                break;
        }
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows.
        if (c < 0x20) {
            if (c == '\n' || c == '\r' || c == '\t')
                out += static_cast<char>(c);
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // A UTF-8 sequence: lead byte and its continuation bytes, else U+FFFD.
        const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Bytes from 0xF5 up were given length 3 by the expression above and are ruled out here.
        // The size test must come before the loop, which would otherwise read past the end when
        // the text stops in the middle of a sequence.
        bool whole = length > 0 && c < 0xF5 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole) {
            out.append(text.substr(i, length));
            // The loop's own ++i takes the remaining step: a three-byte sequence moves by 2 here
            // and 1 there.
            i += length - 1;
        } else {
            // Only this one byte is replaced. The next is examined on its own, so 0xE2 followed by
            // "A" becomes U+FFFD and then "A".
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

// generic_string uses forward slashes on every platform, so suite names look the same wherever the
// tests ran.
std::string SuiteName(const TestFileResult& r) {
    return r.file.generic_string();
}

}  // namespace

// Builds the document from the inside out, cases, then suites, then the root, because each opening
// tag carries totals known only once its children are done. Text from the results goes through
// Escape as it is inserted; the assembled pieces already contain markup and must not be escaped
// again. An empty list still gives a complete document with zero totals.
std::string JUnitXml(const std::vector<TestFileResult>& results) {
    int tests = 0, failures = 0, errors = 0;
    double seconds = 0;
    std::string suites;
    for (const TestFileResult& r : results) {
        const std::string name = Escape(SuiteName(r));
        // The path without its extension: tests/menu.play gives "tests/menu", and a bare menu.play
        // gives "menu".
        const std::string classname =
            Escape(r.file.parent_path().generic_string().empty()
                       ? r.file.stem().string()
                       : (r.file.parent_path() / r.file.stem()).generic_string());
        int suiteTests = 0, suiteFailures = 0, suiteErrors = 0;
        std::string cases;
        for (const ExpectResult& e : r.expectations) {
            ++suiteTests;
            // The opening tag is left unfinished, so that a passed expectation can close it as an
            // empty element and a failed one can go on with a child.
            cases += fmt::format("    <testcase name=\"{}\" classname=\"{}\" time=\"0\"",
                                 Escape(fmt::format("line {}: {}", e.line, e.text)), classname);
            if (e.ok) {
                cases += "/>\n";
                continue;
            }
            ++suiteFailures;
            const std::string text = e.Describe();
            cases += fmt::format(
                ">\n      <failure message=\"{}\" type=\"expectation\">{}</failure>\n"
                "    </testcase>\n",
                Escape(text), Escape(text));
        }
        // A run problem adds one case beyond the expectations: three expectations and a problem
        // make tests="4". A file that did not pass but has no problem text adds none here.
        if (r.outcome != TestFileResult::Outcome::Passed && !r.problem.empty()) {
            // The run itself: it did not take place (error) or did not end (failure).
            ++suiteTests;
            const bool error = r.outcome == TestFileResult::Outcome::Error;
            error ? ++suiteErrors : ++suiteFailures;
            cases += fmt::format(
                "    <testcase name=\"run\" classname=\"{}\" time=\"{:.3f}\">\n"
                "      <{} message=\"{}\" type=\"{}\">{}</{}>\n    </testcase>\n",
                classname, r.seconds, error ? "error" : "failure", Escape(r.problem),
                error ? "run" : "incomplete", Escape(r.problem), error ? "error" : "failure");
        }
        suites += fmt::format(
            "  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"0\" "
            "time=\"{:.3f}\">\n{}    <system-out>{}</system-out>\n"
            "    <system-err>{}</system-err>\n  </testsuite>\n",
            name, suiteTests, suiteFailures, suiteErrors, r.seconds, cases, Escape(r.report),
            Escape(r.errors));
        tests += suiteTests;
        failures += suiteFailures;
        errors += suiteErrors;
        // A sum over files, which can exceed the time that really passed when several run at once.
        seconds += r.seconds;
    }
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites name=\"xpromo test\" tests=\"{}\" failures=\"{}\" errors=\"{}\" "
        "time=\"{:.3f}\">\n{}</testsuites>\n",
        tests, failures, errors, seconds, suites);
}

}  // namespace xpromo::app
