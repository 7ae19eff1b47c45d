/*
 * Accumulates poll counts and load statistics, one record at a time or by merging other roll-ups,
 * whether held in memory or read back from the store with an encoded histogram.
 */
#include "history/hour_rollup.h"

#include "history/history_record.h"

#include <algorithm>

namespace qova {

void HourRollup::Add(const HistoryRecord& record) {
    ++polls;
    up += record.Up() ? 1 : 0;
    down += record.Down() ? 1 : 0;
    offline += record.verdict == Verdict::Offline ? 1 : 0;
    if (record.Answered()) {
        // The first answered poll sets min and max directly instead of comparing them with the 0
        // placeholder.
        loadMin = answered == 0 ? record.loadMs : std::min(loadMin, record.loadMs);
        loadMax = answered == 0 ? record.loadMs : std::max(loadMax, record.loadMs);
        ++answered;
        loadSum += record.loadMs;
        histogram.Add(record.loadMs);
    }
}

void HourRollup::MergeCounts(const HourRollup& other) {
    if (other.answered > 0) {
        loadMin = answered == 0 ? other.loadMin : std::min(loadMin, other.loadMin);
        loadMax = answered == 0 ? other.loadMax : std::max(loadMax, other.loadMax);
    }
    polls += other.polls;
    up += other.up;
    down += other.down;
    offline += other.offline;
    answered += other.answered;
    loadSum += other.loadSum;
}

void HourRollup::Merge(const HourRollup& other) {
    MergeCounts(other);
    histogram.Merge(other.histogram);
}

// The histogram is decoded first, and the counts are merged only when decoding succeeded, so a
// damaged row changes neither.
bool HourRollup::MergeStored(const HourRollup& counts, std::string_view histogramBytes) {
    if (!histogram.AddEncoded(histogramBytes)) {
        return false;
    }
    MergeCounts(counts);
    return true;
}

} // namespace qova
