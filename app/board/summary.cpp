// What `xpromo board` prints when the pass has ended: a summary for people or one JSON object.
#include "app/board/summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/common/terminal_text.h"

namespace xpromo::app {

using nlohmann::json;

namespace {

// Renders the result of a finished pass in two forms without changing it: ToJson builds a single
// object for programs, and PrintSummary writes lines of text with a slot table. An absent key,
// game or link becomes null in the JSON and "-" in the table. The small helpers settle how slots,
// request states, times and paths are represented.
json SlotsJson(const std::vector<SlotInfo>& slots) {
    // Starting from an explicit array makes a panel without slots come out as [] and not as null.
    json out = json::array();
    for (const SlotInfo& s : slots) {
        // Each inner pair starts with a string, so the library reads the braces as an object. The
        // json(...) wrappers give both branches of a conditional the same type.
        out.push_back({{"name", s.name},
                       {"key", s.key ? json(*s.key) : json(nullptr)},
                       {"game", s.game ? json(*s.game) : json(nullptr)},
                       {"width", s.width},
                       {"height", s.height},
                       {"link", s.link ? json(*s.link) : json(nullptr)}});
    }
    return out;
}

// The value has two types: a number for a completed response, a string otherwise. The done test
// comes first because the other fields only mean something after completion.
json RequestStatus(const RequestLine& r) {
    if (!r.done)
        return "unfinished";
    if (r.networkError)
        return "network error";
    return r.status;
}

// Three decimals is the log's own precision; more would only be noise.
double Rounded(double seconds) {
    // For example, 1.23456 s becomes 1234.56, rounds to 1235 and returns 1.235.
    return static_cast<double>(std::llround(seconds * 1000)) / 1000;
}

std::string PathText(const std::filesystem::path& p) {
    return p.string();
}

}  // namespace

json ToJson(const BoardPassResult& r) {
    json log = json::array();
    for (const LogLine& l : r.log) {
        log.push_back(
            {{"t", Rounded(l.t)}, {"level", platform::LevelName(l.level)}, {"text", l.text}});
    }
    json requests = json::array();
    for (const RequestLine& q : r.requests) {
        requests.push_back({{"t", Rounded(q.t)}, {"url", q.url}, {"status", RequestStatus(q)}});
    }
    // An explicit object, so a pass without a stored version gives {} and not null.
    json settings = json::object();
    if (r.webViewVersion)
        settings["webView_Version"] = *r.webViewVersion;
    // A panel without a preview has its key left out, and no previews at all gives {}.
    json previews = json::object();
    if (!r.portraitPreview.empty())
        previews["portrait"] = PathText(r.portraitPreview);
    if (!r.landscapePreview.empty())
        previews["landscape"] = PathText(r.landscapePreview);
    // Every element is a pair led by a string, which makes the list an object; an element of
    // another shape would turn the whole result into an array.
    return {
        {"state", StateName(r.state)},
        {"exit_status", ExitStatus(r.state)},
        {"seed", r.seed},
        {"elapsed_s", Rounded(r.elapsedSeconds)},
        {"server", r.serverUrl},
        {"data_folder", PathText(r.dataFolder)},
        {"log", std::move(log)},
        {"requests", std::move(requests)},
        {"connections", r.connections},
        {"selection", r.selection},
        {"active_panel", r.activePanel},
        {"panels", {{"portrait", SlotsJson(r.portrait)}, {"landscape", SlotsJson(r.landscape)}}},
        {"settings", std::move(settings)},
        {"errors", r.errors},
        {"opened", r.opened},
        {"reason", r.reason.empty() ? json(nullptr) : json(r.reason)},
        {"previews", std::move(previews)},
    };
}

void PrintSummary(const BoardPassResult& r, std::ostream& out) {
    // The plural ending is dropped for exactly one, so zero reads "0 requests".
    out << fmt::format("{} after {:.3f} s: {} request{} on {} connection{} to {}\n",
                       StateName(r.state), r.elapsedSeconds, r.requests.size(),
                       r.requests.size() == 1 ? "" : "s", r.connections,
                       r.connections == 1 ? "" : "s", r.serverUrl);
    if (!r.reason.empty())
        out << "reason: " << TerminalText(r.reason) << "\n";
    for (const std::string& e : r.errors)
        out << "error: " << TerminalText(e) << "\n";

    // The table covers one panel only, while the JSON carries both.
    const std::vector<SlotInfo>& slots = r.ActiveSlots();
    out << fmt::format("{} panel, {} slots:\n", r.activePanel, slots.size());
    // Four is the length of the headings "slot" and "name", so a column is never narrower than its
    // heading.
    std::size_t nameWidth = 4;
    std::size_t gameWidth = 4;
    for (const SlotInfo& s : slots) {
        // Measured on the text after TerminalText, since that is what the rows print; measuring
        // the raw name could misalign the columns.
        nameWidth = std::max(nameWidth, DisplayWidth(TerminalText(s.name)));
        gameWidth = std::max(gameWidth, DisplayWidth(TerminalText(s.game.value_or("-"))));
    }
    // The widths and order here must match the row format in the loop below, or the headings drift
    // from their columns.
    out << fmt::format("  {:>3}  {}  {:>4}  {}  {:>9}  {}\n", "pos", PadToWidth("slot", nameWidth),
                       "key", PadToWidth("name", gameWidth), "image", "link");
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const SlotInfo& s = slots[i];
        const std::string key = s.key ? std::to_string(*s.key) : "-";
        // A 512 by 256 image prints "512x256"; a width of 0 prints "none".
        const std::string size =
            s.width > 0 ? fmt::format("{}x{}", s.width, s.height) : std::string("none");
        // The position is the zero-based index in the slot list.
        out << fmt::format("  {:>3}  {}  {:>4}  {}  {:>9}  {}\n", i,
                           PadToWidth(TerminalText(s.name), nameWidth), key,
                           PadToWidth(TerminalText(s.game.value_or("-")), gameWidth), size,
                           TerminalText(s.link.value_or("-")));
    }
    for (const std::string& url : r.opened)
        out << "opened: " << TerminalText(url) << "\n";
    // Tests whether a version is present, not its value.
    if (r.webViewVersion)
        out << "catalogue version: " << *r.webViewVersion << "\n";
    out << "seed: " << r.seed << " (--seed " << r.seed << " repeats the selection)\n";
    out << "data folder: " << PathText(r.dataFolder) << "\n";
    // The heading appears only when at least one path follows it.
    if (!r.portraitPreview.empty() || !r.landscapePreview.empty()) {
        out << "previews:\n";
        if (!r.portraitPreview.empty())
            out << "  " << PathText(r.portraitPreview) << "\n";
        if (!r.landscapePreview.empty())
            out << "  " << PathText(r.landscapePreview) << "\n";
    }
}

}  // namespace xpromo::app
