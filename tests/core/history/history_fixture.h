#pragma once

#include "history/history_record.h"
#include "history/history_time.h"

#include <cstdint>
#include <string>

namespace qova::test {

inline constexpr std::int64_t kMinuteMs = 60 * 1000;

// 2026-01-01T00:00:00Z: a whole hour, so the tests know where the roll-ups split.
inline std::int64_t T0() {
    return *ParseIsoUtc("2026-01-01T00:00:00Z");
}

inline HistoryRecord Poll(std::int64_t utcMs, Verdict verdict, double loadMs,
                          const std::string& status = "200", const std::string& reason = "",
                          const std::string& address = "http://a.test/") {
    HistoryRecord r;
    r.utcMs = utcMs;
    r.address = address;
    r.verdict = verdict;
    r.loadMs = loadMs;
    r.status = status;
    r.reasonCode = reason;
    return r;
}

} // namespace qova::test
