// What a board pass shows on stderr while it runs, and the counts its stop rule needs.
#include "app/board/pass_log.h"

#include <charconv>
#include <string_view>

#include "app/common/terminal_text.h"

namespace xpromo::app {

namespace {

// Derives the state of a pass from the text of the log records it receives. Record updates the
// error count, version attempts, phase and expected images, ImageFinished counts fetched images,
// and both then redraw the progress line. The getters read these values under the same mutex.
// ClearProgress and DrawProgress take no lock themselves and write to out_ unchecked, so callers
// must hold the mutex and have tested out_.
constexpr std::string_view kDownloadCount = "webViewDownMaxCount = ";

const char* PhaseOf(const std::string& text) {
    if (text == "CheckVersion")
        return "version check";
    if (text == "CheckCsvDocument")
        return "catalogue download";
    if (text == "LoadCsv")
        return "catalogue read";
    if (text == "CheckWebViewImage")
        return "image download";
    if (text == "SetButtonImg")
        return "slot fill";
    if (text == "SetReDownImage!")
        return "missing images";
    // Matched as a prefix because the count that follows varies.
    if (text.rfind("loadText2dCount = ", 0) == 0)
        return "layout";
    // Null means the text marks no step, and Record then keeps the previous phase.
    return nullptr;
}

}  // namespace

// Progress is forced off without a stream.
PassLog::PassLog(std::FILE* out, bool verbose, bool progress, Redactor redact)
    : out_(out), redact_(std::move(redact)), verbose_(verbose), progress_(progress && out) {}

void PassLog::Record(const host::LogRecord& r) {
    std::lock_guard lock(mutex_);
    if (r.level == platform::LogLevel::Error)
        ++errors_;
    if (r.text == "CheckVersion")
        ++versionAttempts_;
    if (const char* phase = PhaseOf(r.text))
        phase_ = phase;
    if (r.text.rfind(kDownloadCount, 0) == 0) {
        const std::string_view n = std::string_view(r.text).substr(kDownloadCount.size());
        // "webViewDownMaxCount = 12" sets 12; if no number follows, from_chars leaves the old
        // value in place.
        std::from_chars(n.data(), n.data() + n.size(), imagesExpected_);
    }
    // The counts and phase above are updated even when nothing is printed, because the getters
    // depend on them.
    if (!out_)
        return;
    // The progress line has no newline, so it must be wiped first or the record would be printed
    // onto its end.
    ClearProgress();
    if (verbose_ || r.level != platform::LogLevel::Info) {
        std::fprintf(out_, "%7.3f %s %s\n", r.time - t0_, platform::LevelName(r.level),
                     TerminalText(redact_(r.text)).c_str());
    }
    DrawProgress();
}

void PassLog::ImageFinished() {
    std::lock_guard lock(mutex_);
    ++images_;
    if (out_) {
        ClearProgress();
        DrawProgress();
    }
}

void PassLog::Finish() {
    std::lock_guard lock(mutex_);
    if (out_)
        ClearProgress();
}

int PassLog::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

int PassLog::WatchdogChains() const {
    std::lock_guard lock(mutex_);
    return versionAttempts_;
}

std::string PassLog::Phase() const {
    std::lock_guard lock(mutex_);
    return phase_;
}

void PassLog::ClearProgress() {
    // Carriage return goes back to the first column, and the escape sequence erases to the end of
    // the line.
    if (drawn_)
        std::fputs("\r\033[K", out_);
    drawn_ = false;
}

void PassLog::DrawProgress() {
    if (progress_) {
        if (imagesExpected_ > 0) {
            std::fprintf(out_, "  [%s] images %d/%d", phase_.c_str(), images_, imagesExpected_);
        } else {
            std::fprintf(out_, "  [%s] images %d", phase_.c_str(), images_);
        }
        drawn_ = true;
    }
    // Without the flush, a buffered stream could hold back the progress line, which has no
    // newline.
    std::fflush(out_);
}

}  // namespace xpromo::app
