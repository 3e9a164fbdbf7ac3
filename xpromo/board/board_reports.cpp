// The board's opt-in reports: one impression a pass and one report a tap that opened a link,
// sent to the content server after the board is Shown, and the queue of those that failed.
#include <stdexcept>

#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/board_limits.h"
#include "xpromo/board/report_queue.h"

namespace xpromo::board {

namespace {

// The key a laid-out slot shows: the featured one the selection's first, a grid slot the entry
// its name's digit points at.
std::optional<std::size_t> SelectionPosition(std::size_t slot, const platform::GameObject& object) {
    if (slot == 0)
        return 0;
    const std::string_view last = LastCharacter(object.Name());
    if (last.size() != 1 || last[0] < '0' || last[0] > '9')
        return std::nullopt;
    return static_cast<std::size_t>(last[0] - '0');
}

}  // namespace

bool BoardAdsVesmora::ReportingOn() const {
    return Settings().GetString(kReportKey) == kReportOn;
}

const char* BoardAdsVesmora::ActiveOrientation() const {
    return Screen().Height() > Screen().Width() ? "portrait" : "landscape";
}

std::filesystem::path BoardAdsVesmora::ReportQueuePath() const {
    return Files().DataFolder() / kReportQueueFileName;
}

std::string BoardAdsVesmora::ReportUrl(const std::string& report) const {
    return ContentServerBaseUrl + std::string(kReportPath) + "?" + report;
}

void BoardAdsVesmora::ReportShown() {
    try {
        if (!ReportingOn())
            return;
        const bool portrait = std::string_view(ActiveOrientation()) == "portrait";
        const SlotArray& slots = portrait ? verticalRawImage : horizontalRawImage;
        KeyList keys;
        for (std::size_t i = 0; i < slots.size() && i < kSlotCount; ++i) {
            const std::optional<std::size_t> position = SelectionPosition(i, slots[i]->Object());
            if (!position)
                return;  // not a layout this board made
            keys.push_back(SelectedKeyAt(*position));
        }
        // A missing queue file is the usual case; a broken one is dropped line by line.
        std::deque<std::string> queued;
        try {
            queued = ParseReportQueue(Files().ReadAllText(ReportQueuePath(), kMaxReportQueueBytes));
        } catch (const std::exception&) {
            // Missing, or larger than the board ever writes it: nothing queued.
        }
        reportQueueOnDisk = !queued.empty();
        for (std::string& r : queued)
            reportOutbox.push_back(std::move(r));
        QueueReport(ShowReport(Settings().GetInt(adsVerNameKey), ActiveOrientation(), keys));
    } catch (const std::exception& e) {
        Log().Info(std::string("Report not made: ") + e.what());
    }
}

void BoardAdsVesmora::ReportTap(const platform::GameObject* slot, std::int32_t key) {
    try {
        if (!isDown || !ReportingOn())
            return;
        std::string orientation = ActiveOrientation();
        std::size_t position = 0;
        if (slot) {
            const platform::ImageSlot* image = slot->GetComponent<platform::ImageSlot>();
            auto find = [&](const SlotArray& slots) -> std::optional<std::size_t> {
                for (std::size_t i = 0; i < slots.size() && i < kSlotCount; ++i) {
                    if (image && slots[i] == image)
                        return i;
                }
                return std::nullopt;
            };
            if (auto at = find(verticalRawImage)) {
                orientation = "portrait";
                position = *at;
            } else if (auto at2 = find(horizontalRawImage)) {
                orientation = "landscape";
                position = *at2;
            } else {
                return;  // not one of the panels' slots
            }
        }
        QueueReport(TapReport(Settings().GetInt(adsVerNameKey), orientation, key, position));
    } catch (const std::exception& e) {
        Log().Info(std::string("Report not made: ") + e.what());
    }
}

void BoardAdsVesmora::QueueReport(std::string report) {
    reportOutbox.push_back(std::move(report));
    KeepNewest(reportOutbox, reportSending ? 1 : 0);
    if (reportsHeld) {
        SaveReportQueue();
    } else if (!reportSending) {
        reportSending = true;
        reportSender = StartRoutine(SendReports());
    }
}

platform::Routine BoardAdsVesmora::SendReports() {
    while (!reportOutbox.empty()) {
        if (!Online()) {
            reportSending = false;
            ReportFailed("no network");
            co_return;
        }
        const std::uint64_t sequence = ++reportSequence;
        StartRoutine(ReportDeadline(sequence));
        auto request = Http().Get(ReportUrl(reportOutbox.front()));
        const platform::HttpResponse& r = co_await *request;
        // A static host answers 200 with the file, or 204.
        if (r.isNetworkError || r.status < 200 || r.status > 299) {
            reportSending = false;
            ReportFailed(r.isNetworkError || r.status >= 400
                             ? RequestError(r)
                             : "HTTP status " + std::to_string(r.status));
            co_return;
        }
        reportOutbox.pop_front();
    }
    reportSending = false;
    if (reportQueueOnDisk)
        SaveReportQueue();  // now empty: the queued reports went out
}

platform::Routine BoardAdsVesmora::ReportDeadline(std::uint64_t sequence) {
    co_await platform::WaitForSeconds{kReportTimeoutSeconds};
    if (!reportSending || sequence != reportSequence)
        co_return;
    StopRoutine(reportSender);  // destroys the request, which cancels it
    reportSending = false;
    ReportFailed("no answer within " + std::to_string(static_cast<int>(kReportTimeoutSeconds)) +
                 " s");
}

void BoardAdsVesmora::ReportFailed(const std::string& why) {
    reportsHeld = true;
    Log().Info("Report " + ReportUrl(reportOutbox.front()) + " not sent (" + why +
               "); kept for the next pass");
    SaveReportQueue();
}

void BoardAdsVesmora::SaveReportQueue() {
    KeepNewest(reportOutbox, reportSending ? 1 : 0);
    try {
        Files().WriteAllText(ReportQueuePath(), FormatReportQueue(reportOutbox));
        reportQueueOnDisk = !reportOutbox.empty();
    } catch (const std::exception& e) {
        Log().Info(std::string("Report queue not written: ") + e.what());
    }
}

void BoardAdsVesmora::OnDestroy() {
    // Unsent (or unanswered) reports go to the queue; a pass that reported nothing writes nothing.
    if (!reportOutbox.empty() && (reportSending || !reportsHeld))
        SaveReportQueue();
}

}  // namespace xpromo::board
