// Scene test files: their `#!` header and finding them below folders.
#include "app/test/test_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

#include "app/common/bounded_file.h"

namespace xpromo::app {

namespace fs = std::filesystem;

namespace {

// Words separated by spaces; "..." quotes a word with spaces.
std::vector<std::string> Words(std::string_view text, const std::string& where) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // A carriage return separates words as well, so a header line ending in CRLF leaves no
        // stray byte on its last word.
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        // Quotes count only at the start of a word, and there is no escape inside them. `"my
        // ads.json"` is one word, `""` is an empty word, and a quote in the middle of a word is
        // kept as an ordinary character.
        if (text[i] == '"') {
            const auto close = text.find('"', i + 1);
            if (close == std::string_view::npos)
                throw std::runtime_error(where + ": a quoted word is not closed");
            word = std::string(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                word += text[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Options the runner gives the run itself.
constexpr std::string_view kRunnerOptions[] = {"--script", "--json", "--json-file", "--quiet",
                                               "-q"};

}  // namespace

// Reads the unbroken run of `#!` lines at the top of the file; the first line without that prefix
// ends the header, and `#!` lines after it are not looked at. A header may be repeated, and its
// words add up in order. Throws std::runtime_error for a file that cannot be read, a malformed or
// unknown header, or a header without scenes.
TestFile ReadTestFile(const fs::path& path) {
    TestFile file;
    file.path = path;
    std::string text;
    try {
        text = ReadBoundedFile(path, MaxContentBytes());
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("cannot read {}: {}", path.string(), e.what()));
    }
    const fs::path folder = fs::absolute(path).parent_path();
    // Skips a UTF-8 byte order mark, which would otherwise keep the first line from starting with
    // `#!`.
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    bool sawScenes = false;
    for (int number = 1; pos < text.size(); ++number) {
        // A last line without a newline makes find return npos; min turns that into the text's
        // length, and `pos` then lands past the end and stops the loop.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("#!"))
            break;
        const std::string where = fmt::format("{} line {}", path.string(), number);
        const std::string_view rest = line.substr(2);
        const auto colon = rest.find(':');
        // The key must be exactly one word before a colon, so `#!scenes:` and `#! scenes:` are
        // equal. No colon, or two words in front of it, leaves `key` empty and ends in the
        // unknown-header error below.
        const auto keyWords = Words(
            colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon), where);
        const std::string key = keyWords.size() == 1 ? keyWords[0] : std::string();
        const auto words = colon == std::string_view::npos ? std::vector<std::string>{}
                                                           : Words(rest.substr(colon + 1), where);
        if (key == "scenes") {
            sawScenes = true;
            // Scenes are relative to the test file, not to the current folder: `../ads.json` in
            // /t/menu/a.play becomes /t/ads.json. An absolute path replaces the folder.
            for (const auto& w : words)
                file.scenes.push_back((folder / w).lexically_normal());
        } else if (key == "options") {
            for (const auto& w : words) {
                // Comparing only the part before `=` catches `--json-file=x` as well as
                // `--json-file x`.
                const std::string name = w.substr(0, w.find('='));
                if (std::find(std::begin(kRunnerOptions), std::end(kRunnerOptions), name) !=
                    std::end(kRunnerOptions)) {
                    throw std::runtime_error(
                        fmt::format("{}: {} is the test runner's own option", where, name));
                }
                file.options.push_back(w);
            }
        } else if (key == "env") {
            for (const auto& w : words) {
                // Splits at the first `=`: `A=b=c` sets A to `b=c`, and `A=` gives an empty value.
                // `=x` has no name and is refused.
                const auto eq = w.find('=');
                if (eq == std::string::npos || eq == 0)
                    throw std::runtime_error(fmt::format("{}: '{}' is not NAME=VALUE", where, w));
                file.env.emplace_back(w.substr(0, eq), w.substr(eq + 1));
            }
        } else {
            throw std::runtime_error(
                fmt::format("{}: unknown header '#!{}' (scenes:, options:, env:)", where, rest));
        }
    }
    // `#! scenes:` with nothing after it sets the flag but adds no scene, so the list is tested
    // too.
    if (!sawScenes || file.scenes.empty())
        throw std::runtime_error(fmt::format(
            "{}: no scenes: the file starts with '#! scenes: SCENE_FILE...'", path.string()));
    return file;
}

// Returns the files in the order of `paths`, with the contents of each folder sorted. A path that
// names a file is taken whatever its extension, while folders contribute only regular .play files.
// Throws std::runtime_error for a path that does not exist or a folder that cannot be searched.
std::vector<fs::path> FindTestFiles(const std::vector<fs::path>& paths) {
    std::vector<fs::path> found;
    std::set<fs::path> seen;
    auto add = [&](const fs::path& p) {
        // The canonical form serves only as the key for duplicates, so `a.play` and `./a.play`
        // count as one file; the result keeps the spelling met first.
        if (seen.insert(fs::weakly_canonical(p)).second)
            found.push_back(p);
    };
    for (const fs::path& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> below;
            // Failing to open the folder or to advance sets `ec` instead of throwing, which ends
            // the loop and is reported below, so a partial list is not passed on. Subfolders
            // without read permission are skipped.
            for (auto it = fs::recursive_directory_iterator(
                     path, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (it->path().extension() == ".play" && it->is_regular_file(ec))
                    below.push_back(it->path());
            }
            if (ec)
                throw std::runtime_error(
                    fmt::format("cannot search {}: {}", path.string(), ec.message()));
            // Directory iteration has no specified order; sorting makes the run order repeatable.
            std::sort(below.begin(), below.end());
            for (const auto& p : below)
                add(p);
        } else if (fs::exists(path, ec)) {
            add(path);
        } else {
            throw std::runtime_error(fmt::format("{}: no such file or folder", path.string()));
        }
    }
    return found;
}

}  // namespace xpromo::app
