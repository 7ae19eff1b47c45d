#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qova {

class HistoryStore;

struct LoadFigures {
    double p50 = 0.0;
    double p95 = 0.0;
    double p99 = 0.0;
    double min = 0.0;
    double max = 0.0;
};

// A run of consecutive failed polls (offline polls in between neither break
// nor lengthen it). It ends with the first poll that was up again.
struct Incident {
    std::int64_t startMs = 0;
    std::optional<std::int64_t> endMs; // none while still open
    std::int64_t durationS = 0;        // to the end, or to "now" while open
    std::int64_t polls = 0;            // failed polls in the run
    std::string cause;                 // the first failed poll's status or reason code
};

// What the history says of one address over [fromMs, toMs).
struct HistorySummary {
    std::string address;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t polls = 0;
    std::int64_t up = 0;
    std::int64_t down = 0;
    std::int64_t offline = 0;
    std::optional<double> uptimePercent; // up over up + down; none without such polls
    std::optional<LoadFigures> load;     // of the polls that answered
    std::vector<Incident> incidents;     // oldest first; every run that overlaps the span
    bool exact = false;                  // percentiles from every poll, not the roll-ups
};

// Few enough polls are read one by one for exact percentiles; more are read
// from the hourly roll-ups.
inline constexpr std::int64_t kExactPollLimit = 10000;
// A flapping site would give thousands of runs: the first ones are listed.
inline constexpr size_t kMaxIncidents = 1000;

HistorySummary Summarize(const HistoryStore& store, const std::string& address, std::int64_t fromMs,
                         std::int64_t toMs, std::int64_t nowMs);

std::vector<Incident> FindIncidents(const HistoryStore& store, const std::string& address,
                                    std::int64_t fromMs, std::int64_t toMs, std::int64_t nowMs);

// One time bucket of the history chart.
struct ChartBucket {
    std::int64_t startMs = 0;
    std::int64_t polls = 0;
    std::int64_t down = 0;
    std::int64_t offline = 0;
    std::optional<double> median; // of the load times; none when nothing answered
    double min = 0.0;
    double max = 0.0;
};

// `count` equal buckets over [fromMs, toMs); long spans come from the roll-ups,
// so a bucket is then a whole number of hours and there may be fewer of them.
std::vector<ChartBucket> ChartSeries(const HistoryStore& store, const std::string& address,
                                     std::int64_t fromMs, std::int64_t toMs, int count);

} // namespace qova
