/*
 * Summarizes one address's polls over a span as counts, uptime, load percentiles, incidents and
 * chart buckets. SumOfSpan builds the counts from the cheapest sources it can use. It reads daily
 * sums for whole days inside the span, hourly sums for whole hours at its edges, and single polls
 * only for the leftover partial hours, then merges all of them into one HourRollup. Summarize
 * takes exact percentiles from the single polls when the merged count is small enough, and
 * otherwise reads them from the merged histogram. ChartSeries reads single polls for spans up to
 * two days and hourly roll-ups for longer ones.
 */
#include "history/history_summary.h"

#include "history/history_store.h"

#include <algorithm>
#include <limits>

namespace qova {
namespace {

// Spans longer than this make ChartSeries read hourly roll-ups instead of single polls.
constexpr std::int64_t kTwoDaysMs = 48 * kHourMs;

// Rounds up to the next hour boundary and keeps a value already on one: 01:20 gives 02:00, and
// 02:00 stays 02:00. ChartSeries also applies it to a bucket width, rounding a duration up to
// whole hours.
std::int64_t CeilHour(std::int64_t ms) {
    std::int64_t hour = HourOf(ms);
    return hour == ms ? ms : hour + kHourMs;
}

void Count(HistorySummary& s, const HourRollup& sum) {
    s.polls = sum.polls;
    s.up = sum.up;
    s.down = sum.down;
    s.offline = sum.offline;
    // Offline polls count toward neither side, so 90 up, 10 down and 5 offline give 90 %; with no
    // up or down poll the percentage stays empty.
    if (s.up + s.down > 0) {
        s.uptimePercent = 100.0 * static_cast<double>(s.up) / static_cast<double>(s.up + s.down);
    }
}

// The sums of [fromMs, toMs) from the whole hours inside it and the polls at
// its edges.
HourRollup SumOfHours(const HistoryStore& store, const std::string& address, std::int64_t fromMs,
                      std::int64_t toMs) {
    HourRollup sum;
    if (fromMs >= toMs) {
        return sum;
    }
    // [01:10, 02:20) gives firstHour 02:00 and endHour 02:00, so no whole hour fits and only polls
    // are read. [01:10, 03:20) takes [02:00, 03:00) from the roll-up and reads the polls of
    // [01:10, 02:00) and [03:00, 03:20).
    std::int64_t firstHour = CeilHour(fromMs);
    std::int64_t endHour = HourOf(toMs);
    if (firstHour >= endHour) {
        for (const HistoryRecord& r : store.Records(address, fromMs, toMs)) {
            sum.Add(r);
        }
        return sum;
    }
    // A damaged roll-up is left out rather than made up.
    store.ForEachHour(address, firstHour, endHour,
                      [&sum](std::int64_t, const HourRollup& counts, std::string_view histogram) {
                          sum.MergeStored(counts, histogram);
                      });
    for (const HistoryRecord& r : store.Records(address, fromMs, firstHour)) {
        sum.Add(r);
    }
    for (const HistoryRecord& r : store.Records(address, endHour, toMs)) {
        sum.Add(r);
    }
    return sum;
}

// The same, with the whole days inside the span read from the daily sums: a
// year is 365 rows, and at most two days of hours at its edges.
HourRollup SumOfSpan(const HistoryStore& store, const std::string& address, std::int64_t fromMs,
                     std::int64_t toMs) {
    // Whole UTC days inside the span: fromMs rounded up to a day boundary, toMs rounded down.
    std::int64_t firstDay = DayOf(fromMs) == fromMs ? fromMs : DayOf(fromMs) + kDayMs;
    std::int64_t endDay = DayOf(toMs);
    if (firstDay >= endDay) {
        return SumOfHours(store, address, fromMs, toMs);
    }
    HourRollup sum;
    store.ForEachDay(address, firstDay, endDay,
                     [&sum](std::int64_t, const HourRollup& counts, std::string_view histogram) {
                         sum.MergeStored(counts, histogram);
                     });
    // Each edge is shorter than a day, so SumOfHours covers it from hourly roll-ups and edge
    // polls; Merge adds the histograms as well as the counts.
    sum.Merge(SumOfHours(store, address, fromMs, firstDay));
    sum.Merge(SumOfHours(store, address, endDay, toMs));
    return sum;
}

} // namespace

HistorySummary Summarize(const HistoryStore& store, const std::string& address, std::int64_t fromMs,
                         std::int64_t toMs, std::int64_t nowMs) {
    HistorySummary s;
    s.address = address;
    s.fromMs = fromMs;
    s.toMs = toMs;
    HourRollup sum = SumOfSpan(store, address, fromMs, toMs);
    Count(s, sum);
    // The count from the roll-ups decides whether the span is read again poll by poll.
    if (sum.polls <= kExactPollLimit) {
        std::vector<double> loads;
        for (const HistoryRecord& r : store.Records(address, fromMs, toMs)) {
            if (r.Answered()) {
                loads.push_back(r.loadMs);
            }
        }
        // ExactPercentile needs the values in ascending order.
        std::sort(loads.begin(), loads.end());
        if (!loads.empty()) {
            s.load = LoadFigures{*ExactPercentile(loads.data(), loads.size(), 50),
                                 *ExactPercentile(loads.data(), loads.size(), 95),
                                 *ExactPercentile(loads.data(), loads.size(), 99), loads.front(),
                                 loads.back()};
        }
        // Marked exact even when no poll answered and load stays empty.
        s.exact = true;
    } else if (sum.answered > 0) {
        const LoadHistogram& h = sum.histogram;
        s.load = LoadFigures{*h.Percentile(50, sum.loadMin, sum.loadMax),
                             *h.Percentile(95, sum.loadMin, sum.loadMax),
                             *h.Percentile(99, sum.loadMin, sum.loadMax), sum.loadMin, sum.loadMax};
    }
    s.incidents = FindIncidents(store, address, fromMs, toMs, nowMs);
    return s;
}

std::vector<Incident> FindIncidents(const HistoryStore& store, const std::string& address,
                                    std::int64_t fromMs, std::int64_t toMs, std::int64_t nowMs) {
    constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
    std::vector<Incident> incidents;
    std::int64_t cursor = fromMs;
    // A run already under way when the span starts is shown from its real start.
    if (auto last = store.LastCountedBefore(address, fromMs); last && last->Down()) {
        auto up = store.LastUpBefore(address, last->utcMs);
        // Search from just after the last up poll before that failure, or from the earliest time
        // when no up poll exists.
        cursor = up ? *up + 1 : kEarliest;
    }
    while (incidents.size() < kMaxIncidents) {
        auto first = store.FirstDownFrom(address, cursor, toMs);
        if (!first) {
            break;
        }
        Incident incident;
        incident.startMs = first->utcMs;
        incident.cause = CauseOf(*first);
        // No up poll after the start leaves endMs empty, so the run is still open.
        incident.endMs = store.FirstUpAfter(address, first->utcMs);
        // An open run is measured to nowMs, but never to a time before its own start.
        std::int64_t end = incident.endMs ? *incident.endMs : std::max(nowMs, first->utcMs);
        incident.durationS = (end - incident.startMs) / 1000;
        incident.polls = store.CountDown(address, first->utcMs,
                                         incident.endMs ? *incident.endMs
                                                        : std::numeric_limits<std::int64_t>::max());
        incidents.push_back(std::move(incident));
        // An open run reaches the present, so no later run can follow it.
        if (!incidents.back().endMs) {
            break;
        }
        // The next search starts at the up poll that closed this run.
        cursor = *incidents.back().endMs;
    }
    return incidents;
}

std::vector<ChartBucket> ChartSeries(const HistoryStore& store, const std::string& address,
                                     std::int64_t fromMs, std::int64_t toMs, int count) {
    std::vector<ChartBucket> out;
    if (count <= 0 || toMs <= fromMs) {
        return out;
    }
    const std::int64_t span = toMs - fromMs;
    const bool fromHours = span > kTwoDaysMs;
    // Ceiling division over count. For 7 days and count 100 this gives 6,048,000 ms. That rounds
    // up to 7,200,000 ms, two hours, so an hour-aligned fromMs yields 84 buckets instead of 100.
    std::int64_t width = (span + count - 1) / count;
    std::int64_t start = fromMs;
    if (fromHours) {
        width = CeilHour(width);
        // Starting at the hour holding fromMs lets whole hourly roll-ups fall into the first
        // bucket.
        start = HourOf(fromMs);
    }
    const auto buckets = static_cast<size_t>((toMs - start + width - 1) / width);
    std::vector<HourRollup> sums(buckets);
    auto slot = [&](std::int64_t ms) {
        // Clamped so a time at the very end lands in the last bucket instead of past it.
        return std::min(static_cast<size_t>((ms - start) / width), buckets - 1);
    };
    if (fromHours) {
        store.ForEachHour(address, start, toMs,
                          [&](std::int64_t hour, const HourRollup& counts, std::string_view bytes) {
                              sums[slot(hour)].MergeStored(counts, bytes);
                          });
    } else {
        for (const HistoryRecord& r : store.Records(address, fromMs, toMs)) {
            sums[slot(r.utcMs)].Add(r);
        }
    }
    out.resize(buckets);
    for (size_t i = 0; i < buckets; ++i) {
        ChartBucket& b = out[i];
        const HourRollup& sum = sums[i];
        b.startMs = start + static_cast<std::int64_t>(i) * width;
        b.polls = sum.polls;
        b.down = sum.down;
        b.offline = sum.offline;
        // A bucket where nothing answered keeps median empty and min and max at 0.
        if (sum.answered > 0) {
            b.median = sum.histogram.Percentile(50, sum.loadMin, sum.loadMax);
            b.min = sum.loadMin;
            b.max = sum.loadMax;
        }
    }
    return out;
}

} // namespace qova
