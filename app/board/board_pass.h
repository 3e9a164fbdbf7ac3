#pragma once
// One board pass in the host engine on the real clock: the heart of `xpromo board`.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xpromo/platform/log.h"

namespace xpromo::app {

// How a pass ended, decided in this order when the run stops:
//   Shown     the board finished its layout;
//   GivenUp   the board deactivated its own object;
//   Stalled   an error escaped the board and nothing but its watchdog was left running;
//   TimedOut  none of the above within the time-out.
enum class PassState { Shown, GivenUp, Stalled, TimedOut };

const char* StateName(PassState state);  // "Shown", "Given up", "Stalled", "Timed out"
int ExitStatus(PassState state);         // 0, 3, 4, 5

struct BoardPassOptions {
    // Base address of the content server; empty: an embedded server on loopback serves
    // `contentFolder` (empty: the samples' content folder, see SamplesFolder).
    std::string serverUrl;
    std::filesystem::path contentFolder;
    // Board cache and settings; created when missing. Must be set.
    std::filesystem::path dataFolder;
    bool fresh = false;  // empty the data folder first
    int screenWidth = 1080;
    int screenHeight = 1920;
    bool offline = false;
    double timeoutSeconds = 15;
    // Empty: the samples' scenes/board.json.
    std::filesystem::path sceneFile;
    // Where board-portrait.png and board-landscape.png go; created when missing. Empty: none.
    std::filesystem::path outFolder = ".";
    // Warnings and errors stream here while the pass runs; nullptr keeps it quiet.
    std::FILE* logOut = nullptr;
    bool verbose = false;  // every log record on logOut, not only warnings and errors
    // A one-line progress display on logOut (for terminals).
    bool progress = false;
    // Seed of the engine's random source, which shuffles the selection; chosen when absent.
    std::optional<std::uint64_t> seed;
    // Slot names of the active panel to tap, in order, once the board is Shown. A name no
    // panel of the scene can have is refused before the pass (UnknownSlotError).
    std::vector<std::string> taps;
    bool openLinks = false;  // hand the URLs a tap opens to the desktop; else only record them
    // Stores the board's board.report setting ("on" or "off") in the data folder before the
    // pass, as a game does; unset leaves what is stored. With reports on, the run waits for
    // them (they go out once Shown, and after each tap) before it ends.
    std::optional<bool> report;
};

struct LogLine {
    double t = 0;  // seconds since the pass began
    platform::LogLevel level = platform::LogLevel::Info;
    std::string text;
};

struct SlotInfo {
    std::string name;
    std::optional<int> key;           // catalogue key the slot shows, when the layout named it
    std::optional<std::string> game;  // that entry's name in the catalogue
    int width = 0;                    // size of the slot's image; 0 when it has none
    int height = 0;
    std::optional<std::string> link;
};

struct RequestLine {
    double t = 0;  // seconds since the pass began, when the request was sent
    std::string url;
    bool done = false;
    bool networkError = false;
    long status = 0;
    std::string error;  // the client's error text of a failed request
};

struct BoardPassResult {
    PassState state = PassState::TimedOut;
    std::uint64_t seed = 0;  // the engine's seed, given or chosen
    double elapsedSeconds = 0;
    std::string serverUrl;
    std::filesystem::path dataFolder;
    std::vector<LogLine> log;
    std::vector<RequestLine> requests;
    long connections = 0;
    std::vector<int> selection;
    std::string activePanel;  // "portrait" or "landscape"
    std::vector<SlotInfo> portrait;
    std::vector<SlotInfo> landscape;
    std::optional<int> webViewVersion;
    std::vector<std::string> errors;
    std::vector<std::string> opened;  // URLs the board asked the open-URL service to open
    // Why a pass that did not end Shown ended as it did; empty when Shown.
    std::string reason;
    std::filesystem::path portraitPreview;  // empty when not written
    std::filesystem::path landscapePreview;

    const std::vector<SlotInfo>& ActiveSlots() const {
        return activePanel == "portrait" ? portrait : landscape;
    }
};

// Runs the pass. Throws (std::runtime_error and kin) when it cannot be set up: a scene that
// does not load, a data folder or settings file that cannot be used, an output folder that
// cannot be written.
BoardPassResult RunBoardPass(const BoardPassOptions& options);

}  // namespace xpromo::app
