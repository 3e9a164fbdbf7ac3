#pragma once
// What a board pass shows on stderr while it runs (a progress line, warnings and errors, or the
// whole log), and the counts the pass's stop rule and its reason need.
#include <cstdio>
#include <mutex>
#include <string>

#include "app/common/server_url.h"
#include "xpromo/host/core/log.h"

namespace xpromo::app {

class PassLog final : public host::LogSink {
public:
    // `out` nullptr: nothing is printed. `verbose`: every record, else warnings and errors only.
    // `progress`: a line below the log with the step and the images fetched (for terminals).
    // `redact` hides the server's credentials in what is printed.
    PassLog(std::FILE* out, bool verbose, bool progress, Redactor redact = {});

    void SetStart(double t0) { t0_ = t0; }
    void Record(const host::LogRecord& r) override;
    void ImageFinished();
    void Finish();  // clears the progress line

    int Errors() const;
    // Each version attempt starts a watchdog chain that keeps exactly one tick pending.
    int WatchdogChains() const;
    std::string Phase() const;  // the step the pass was in last, e.g. "image download"

private:
    void ClearProgress();
    void DrawProgress();

    std::FILE* out_;
    Redactor redact_;
    bool verbose_;
    bool progress_;
    double t0_ = 0;
    mutable std::mutex mutex_;
    int errors_ = 0;
    int versionAttempts_ = 0;
    int images_ = 0;
    int imagesExpected_ = 0;  // from the board's download count; 0 while unknown
    std::string phase_ = "start";
    bool drawn_ = false;  // a progress line is on the terminal and must be cleared first
};

}  // namespace xpromo::app
