#pragma once
// The SDK journal: every call a component makes into a simulated SDK or the Android bridge, in
// order, with the engine time and the calling thread. Written from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace xpromo::host {

struct JournalRecord {
    double time = 0;   // engine time, seconds
    std::string sdk;   // "ads", "marketing" or "android"
    std::string call;  // the call's journal name, e.g. "rewarded.load"
    // Objects keep their keys in the order the SDK wrote them (a product's attributes).
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    std::string thread;  // see xpromo/host/core/threads.h
};

class Journal {
public:
    using Listener = std::function<void(const JournalRecord&)>;

    // `clock` gives the engine time; it must be safe to call from any thread.
    explicit Journal(std::function<double()> clock);

    void Record(std::string_view sdk, std::string_view call,
                nlohmann::ordered_json args = nlohmann::ordered_json::array());
    std::vector<JournalRecord> Records() const;
    // The records from index `first` on (none when there are fewer).
    std::vector<JournalRecord> RecordsFrom(std::size_t first) const;
    // The call names of one SDK's records (all when `sdk` is empty), in order.
    std::vector<std::string> Calls(std::string_view sdk = {}) const;
    std::size_t Size() const;
    // Keeps at most `records` from now on; later ones still reach the listener and are counted
    // (Dropped), not kept.
    void SetLimit(std::size_t records);
    std::size_t Dropped() const;
    // Called with every new record, under the journal's lock: keep it short, never record
    // from it. Replaces the listener before; an empty function removes it.
    void SetListener(Listener listener);

private:
    std::function<double()> clock_;
    mutable std::mutex mutex_;
    std::vector<JournalRecord> records_;
    std::size_t limit_ = SIZE_MAX;
    std::size_t dropped_ = 0;
    Listener listener_;
};

}  // namespace xpromo::host
