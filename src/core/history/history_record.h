#pragma once

#include "engine/probe_result.h"
#include "engine/verdict.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qova {

struct PollReport;

// One poll as the history keeps it.
struct HistoryRecord {
    std::int64_t utcMs = 0;
    std::string address; // as polled, the password masked
    Verdict verdict = Verdict::Unreachable;
    std::string status;
    double loadMs = -1.0; // negative: the site did not answer
    ProbePhases phases;
    std::string reasonCode;
    std::string remoteIp;
    std::optional<int> certDaysLeft;

    bool Answered() const { return loadMs >= 0; }
    // Up and down both count toward uptime; offline polls count toward neither.
    bool Up() const { return verdict == Verdict::Good || verdict == Verdict::Slow; }
    bool Down() const { return verdict == Verdict::Unexpected || verdict == Verdict::Unreachable; }
};

HistoryRecord RecordOfPoll(const PollReport& report);

// What made a failed poll fail: its status when the site answered with one,
// else the probe's reason code, else "unreachable".
std::string CauseOf(const HistoryRecord& record);

} // namespace qova
