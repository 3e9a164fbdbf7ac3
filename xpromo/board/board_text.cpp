// Small text helpers of the board: integer parsing, paths as the logs show them, quoting for
// messages, splitting at a separator and UTF-8 character boundaries.
#include "xpromo/board/board_text.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace xpromo::board {

namespace {

// Compares against a fixed ASCII set, so the result depends neither on the locale nor on whether
// char is signed.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::int32_t ParseInt32(std::string_view text, std::string_view what) {
    std::string_view t = text;
    while (!t.empty() && IsSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsSpace(t.back()))
        t.remove_suffix(1);
    // Kept apart from `text`, since both error messages quote the input as it came, white space
    // and sign included.
    std::string_view number = t;
    // from_chars takes a minus but no plus.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // Without this, "+-5" would lose its plus and parse as -5; emptied, it fails below as not
        // an integer.
        if (!number.empty() && number.front() == '-')
            number = {};
    }
    std::int32_t value = 0;
    const char* end = number.data() + number.size();
    auto [ptr, ec] = std::from_chars(number.data(), end, value);
    // Tested first, so a run of digits that is too large is reported as out of range even when
    // other characters follow it.
    if (ec == std::errc::result_out_of_range) {
        throw std::out_of_range(std::string(what) + " " + Quoted(text) +
                                " is beyond the 32-bit integer range");
    }
    // `ptr != end` refuses trailing characters: "12a" stops at the 'a' although 12 was read.
    if (number.empty() || ec != std::errc{} || ptr != end) {
        throw std::invalid_argument(std::string(what) + " " + Quoted(text) + " is not an integer");
    }
    return value;
}

std::string ShownPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

std::string Quoted(std::string_view text, std::size_t shownBytes) {
    std::string out = "\"";
    std::size_t i = 0;
    // The limit is tested only where a character starts, so one that begins just below it is still
    // copied whole and the output never ends in half a sequence.
    while (i < text.size() && i < shownBytes) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8SequenceLength(text, i);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || n == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
    }
    if (i < text.size())
        out += "...";
    out += "\"";
    return out;
}

// Empty text gives one empty piece, so the result is never empty.
std::vector<std::string_view> SplitViews(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        // After a trailing separator `start` equals the text's size, which substr accepts; this
        // yields the last, empty piece.
        start = at + 1;
    }
}

// `at` must lie inside the text, as the first byte is read unchecked.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(at);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    // Bounds of the second byte, narrowed below for four lead bytes: E0 80 80 is refused because
    // 0x80 is under 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (at + n > text.size())
        return 0;
    if (b(at + 1) < lo || b(at + 1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (b(at + i) < 0x80 || b(at + i) > 0xBF)
            return 0;
    }
    return n;
}

std::string_view LastCharacter(std::string_view text) {
    if (text.empty())
        return text;
    // A UTF-8 character is at most four bytes: try the longest sequence that ends the text.
    for (std::size_t n = 4; n >= 2; --n) {
        // The length must be exactly n: for "ab" the sequence at 'a' has length 1, not 2, so the
        // loop falls through to the single byte.
        if (text.size() >= n && Utf8SequenceLength(text, text.size() - n) == n)
            return text.substr(text.size() - n);
    }
    return text.substr(text.size() - 1);
}

std::string_view WithoutLastCharacter(std::string_view text) {
    return text.substr(0, text.size() - LastCharacter(text).size());
}

}  // namespace xpromo::board
