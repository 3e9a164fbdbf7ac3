#pragma once
// The script of an `xpromo play` run, read into lines: a time, a command and its fields.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/play/sdks/play_sdk.h"

namespace xpromo::app {

// A script that cannot run: the message names the line ("script line 4: ...").
class ScriptError : public std::invalid_argument {
public:
    ScriptError(int line, const std::string& message);
    int Line() const { return line_; }

private:
    int line_;
};

struct ScriptLine {
    int number = 0;   // line of the file, from 1
    double time = 0;  // game seconds
    std::string command;
    std::vector<ScriptField> fields;  // after the command
};

// Splits the text into lines of fields: blank lines and comments ('#' to the end of the line,
// outside quotes) are skipped; fields are separated by spaces or tabs; "..." quotes a field,
// with \" and \\ inside; a field that opens with [ or { and closes on the line is one field
// with its spaces and quotes (JSON); the bare word null is an absent text. Checks that each line
// starts with a time (a finite number of seconds, 0 or more) in order and names a command; the
// commands themselves are checked by the runner, which knows the scenes and the SDKs.
std::vector<ScriptLine> ReadScript(std::string_view text);

}  // namespace xpromo::app
