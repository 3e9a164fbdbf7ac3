/*
 * Turns script text into timed commands in one pass, stopping at the first bad line with a
 * ScriptError that carries its number. ReadScript cuts the text at newlines and hands each piece
 * to SplitFields, which yields texts and nulls; the first field then goes through ParseTime, the
 * second becomes the command and the rest are kept as its arguments. No state outlives a call. The
 * result is in time order, so a runner can walk it from front to back.
 */
#include "app/play/play_script.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace xpromo::app {

ScriptError::ScriptError(int line, const std::string& message)
    : std::invalid_argument(fmt::format("script line {}: {}", line, message)), line_(line) {}

namespace {

// The end of a JSON array or object that opens at `start` and closes on this line, with spaces
// and quotes inside; npos when it does not close.
std::size_t JsonFieldEnd(std::string_view line, std::size_t start) {
    // Brackets count only outside quotes, so the ] inside ["a]"] does not close the array. For
    // {"a": 1} starting at 0 the depth returns to 0 at index 7 and the result is 8, one past the
    // brace.
    int depth = 0;
    bool inText = false;
    for (std::size_t i = start; i < line.size(); ++i) {
        const char c = line[i];
        if (inText) {
            // Steps over the escaped character, so that \" does not end the text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The fields of one line; nullopt entries are bare nulls.
std::vector<ScriptField> SplitFields(std::string_view line, int number) {
    std::vector<ScriptField> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // A carriage return counts as a blank, which lets files with CRLF line ends read the same
        // as others.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                // The backslash is dropped and the character after it kept, so "a\"b" gives a"b.
                // The bounds test comes first because the backslash may be the last character of
                // the line.
                if (q == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        throw ScriptError(number,
                                          "in a quoted field only \\\" and \\\\ may "
                                          "follow a backslash");
                    }
                    text += line[i++];
                } else {
                    text += q;
                }
            }
            if (!closed)
                throw ScriptError(number, "a quoted field is not closed");
            // Without this, "a"b would silently become two fields.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                throw ScriptError(number, "a closing quote must end its field");
            }
            // A quoted "null" stays a text of four letters, and "" gives an empty text; only the
            // bare word becomes nullopt.
            fields.emplace_back(std::move(text));
            continue;
        }
        if (c == '[' || c == '{') {
            // A JSON value written as the report prints it: ["unit"], {"a": 1}.
            const std::size_t end = JsonFieldEnd(line, i);
            // The closing bracket must also end the field. Otherwise the text is read as a bare
            // word below: [1]x becomes the single word [1]x, while an unclosed {"a" fails there on
            // its quote.
            if (end != std::string_view::npos && (end == line.size() || line[end] == ' ' ||
                                                  line[end] == '\t' || line[end] == '\r')) {
                fields.emplace_back(std::string(line.substr(i, end - i)));
                i = end;
                continue;
            }
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#') {
            if (line[i] == '"')
                throw ScriptError(number, "a quote may only open a field");
            ++i;
        }
        std::string_view word = line.substr(start, i - start);
        if (word == "null")
            fields.emplace_back(std::nullopt);
        else
            fields.emplace_back(std::string(word));
    }
    return fields;
}

double ParseTime(const ScriptField& field, int number) {
    if (!field)
        throw ScriptError(number, "the time must be a number of seconds, not null");
    const std::string& text = *field;
    double t = 0;
    // from_chars stops at the first character it cannot use, so the end must be checked as well:
    // "1.5s" parses 1.5 but leaves the s and is refused. "inf" parses whole and is stopped by
    // isfinite.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(t) || t < 0) {
        throw ScriptError(number, fmt::format("the time must be a number of seconds, 0 or more, "
                                              "not '{}'",
                                              text));
    }
    return t;
}

}  // namespace

std::vector<ScriptLine> ReadScript(std::string_view text) {
    std::vector<ScriptLine> lines;
    int number = 0;
    std::size_t pos = 0;
    // With <= the piece after the last newline is read too. It is empty when the text ends in a
    // newline, and pos then moves past the size, which ends the loop.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view raw = text.substr(pos, end - pos);
        // Counted before blank lines are skipped, so that the numbers match the file.
        ++number;
        pos = end + 1;
        auto fields = SplitFields(raw, number);
        if (fields.empty())
            continue;
        ScriptLine line;
        line.number = number;
        line.time = ParseTime(fields[0], number);
        if (fields.size() < 2 || !fields[1])
            throw ScriptError(number, "a command must follow the time");
        line.command = *fields[1];
        line.fields.assign(fields.begin() + 2, fields.end());
        // Equal times pass, and such lines keep the order in which they were written.
        if (!lines.empty() && line.time < lines.back().time) {
            throw ScriptError(number, fmt::format("time {} is before the previous line's {}: "
                                                  "lines must be in order of time",
                                                  *fields[0], lines.back().time));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace xpromo::app
