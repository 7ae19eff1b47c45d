/*
 * Turns each probed poll into a history record and hands it to the store together with every
 * record still waiting from earlier failed writes, all in one call. A failed write keeps the
 * buffer and reports the trouble once. The first write that succeeds clears the buffer, reports
 * the recovery, and lets retention removal run.
 */
#include "history/history_recorder.h"

#include "history/history_store.h"
#include "history/hour_rollup.h"

namespace qova {
namespace {

// Once nothing old is left, one look an hour is enough.
constexpr std::int64_t kRemovalPauseMs = 3600LL * 1000;

} // namespace

HistoryRecorder::HistoryRecorder(HistoryStore& store, RetentionDays days, Tell tell)
    : store_(store), days_(std::move(days)), tell_(std::move(tell)) {}

void HistoryRecorder::PollRecorded(const PollReport& report) {
    if (report.probed) {
        Record(RecordOfPoll(report));
    }
}

void HistoryRecorder::Record(HistoryRecord record) {
    const std::int64_t now = record.utcMs;
    waiting_.push_back(std::move(record));
    // The buffer is capped at kMaxWaiting by dropping the oldest record, and each loss is counted
    // for Dropped().
    if (waiting_.size() > kMaxWaiting) {
        waiting_.erase(waiting_.begin());
        ++dropped_;
    }
    if (!store_.Write(waiting_)) {
        if (!failing_) {
            failing_ = true;
            tell_("The history cannot be written (" + store_.LastError() +
                  "); polls are kept in memory until it can.");
        }
        return;
    }
    const size_t written = waiting_.size();
    waiting_.clear();
    if (failing_) {
        failing_ = false;
        tell_("The history is written again; " + std::to_string(written) +
              " waiting polls were stored.");
    }
    // The record's own time serves as the clock, so removal only runs after a successful write.
    RemoveOld(now);
}

void HistoryRecorder::RemoveOld(std::int64_t nowMs) {
    const int days = days_ ? days_() : 0;
    if (days <= 0 || nowMs < nextRemoval_) {
        return;
    }
    auto removed =
        store_.RemoveBefore(nowMs - static_cast<std::int64_t>(days) * kDayMs, kRemoveBatch);
    // A full batch means more is waiting: the next poll takes the next batch.
    nextRemoval_ = removed && *removed >= kRemoveBatch ? nowMs : nowMs + kRemovalPauseMs;
}

} // namespace qova
