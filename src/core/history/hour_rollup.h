#pragma once

#include "history/load_histogram.h"

#include <cstdint>
#include <string_view>

namespace qova {

struct HistoryRecord;

inline constexpr std::int64_t kHourMs = 3600 * 1000;

inline constexpr std::int64_t kDayMs = 24 * kHourMs;

// The start of the UTC period of `periodMs` that holds `utcMs`.
inline std::int64_t PeriodOf(std::int64_t utcMs, std::int64_t periodMs) {
    std::int64_t r = utcMs % periodMs;
    return utcMs - (r < 0 ? r + periodMs : r);
}
inline std::int64_t HourOf(std::int64_t utcMs) {
    return PeriodOf(utcMs, kHourMs);
}
inline std::int64_t DayOf(std::int64_t utcMs) {
    return PeriodOf(utcMs, kDayMs);
}

// The sums of one address's polls in one hour or one day (or any span made of
// them), from which the history answers long spans without reading every poll.
struct HourRollup {
    std::int64_t polls = 0;
    std::int64_t up = 0;
    std::int64_t down = 0;
    std::int64_t offline = 0;
    std::int64_t answered = 0; // polls with a load time
    double loadSum = 0.0;
    double loadMin = 0.0; // of the answered polls; 0 while none
    double loadMax = 0.0;
    LoadHistogram histogram; // load times of the answered polls

    void Add(const HistoryRecord& record);
    void Merge(const HourRollup& other);
    // Merges the sums of `counts` (its histogram unused) and an encoded
    // histogram as the store keeps it; false, merging nothing, when damaged.
    bool MergeStored(const HourRollup& counts, std::string_view histogramBytes);

  private:
    void MergeCounts(const HourRollup& other);
};

} // namespace qova
