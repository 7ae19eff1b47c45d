#pragma once

#include "engine/poll_report.h"
#include "history/history_record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qova {

class HistoryStore;

// Keeps every finished poll in the history. A history that cannot be written
// never holds up polling: the record waits in memory and goes with the next
// poll's write. The trouble is told once when it starts and once when it ends,
// not at every poll. Old records are removed a batch at a time after a write,
// so no poll waits on a large delete.
class HistoryRecorder final : public PollObserver {
  public:
    // Days to keep ("HistoryDays"; 0 keeps all), read at each poll.
    using RetentionDays = std::function<int()>;
    using Tell = std::function<void(const std::string& message)>;

    static constexpr size_t kMaxWaiting = 100000;
    static constexpr size_t kRemoveBatch = 2000;

    HistoryRecorder(HistoryStore& store, RetentionDays days, Tell tell);

    void PollRecorded(const PollReport& report) override;
    void Record(HistoryRecord record);

    size_t Waiting() const { return waiting_.size(); }
    // Records given up because more than kMaxWaiting were waiting.
    std::uint64_t Dropped() const { return dropped_; }

  private:
    void RemoveOld(std::int64_t nowMs);

    HistoryStore& store_;
    RetentionDays days_;
    Tell tell_;
    std::vector<HistoryRecord> waiting_; // oldest first
    std::uint64_t dropped_ = 0;
    bool failing_ = false;
    std::int64_t nextRemoval_ = 0;
};

} // namespace qova
