/*
 * Stamps each call with the clock and the caller's thread, hands it to an optional listener and
 * stores it up to a limit. One mutex guards the records, limit, drop count and listener. Readers
 * get copies, so they can go through records while other threads add more.
 */
#include "xpromo/host/core/journal.h"

#include "xpromo/host/core/threads.h"

namespace xpromo::host {

Journal::Journal(std::function<double()> clock) : clock_(std::move(clock)) {}

void Journal::Record(std::string_view sdk, std::string_view call, nlohmann::ordered_json args) {
    // Stamped before the lock is taken, so with two threads the stored order can differ from the
    // order of the times.
    JournalRecord record{clock_(), std::string(sdk), std::string(call), std::move(args),
                         CurrentThreadName()};
    std::lock_guard lock(mutex_);
    // Comes before the limit check and the move, so the listener sees a full record even when it
    // is then dropped.
    if (listener_)
        listener_(record);
    if (records_.size() < limit_)
        records_.push_back(std::move(record));
    else
        ++dropped_;
}

void Journal::SetLimit(std::size_t records) {
    std::lock_guard lock(mutex_);
    limit_ = records;
}

std::size_t Journal::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::vector<JournalRecord> Journal::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<JournalRecord> Journal::RecordsFrom(std::size_t first) const {
    std::lock_guard lock(mutex_);
    if (first >= records_.size())
        return {};
    return {records_.begin() + static_cast<std::ptrdiff_t>(first), records_.end()};
}

std::vector<std::string> Journal::Calls(std::string_view sdk) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) {
        if (sdk.empty() || r.sdk == sdk)
            out.push_back(r.call);
    }
    return out;
}

std::size_t Journal::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void Journal::SetListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace xpromo::host
