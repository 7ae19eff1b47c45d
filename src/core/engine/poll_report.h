#pragma once

#include "engine/monitor_record.h"
#include "engine/notice_rules.h"
#include "engine/probe_result.h"
#include "engine/verdict.h"
#include "notify/notifier.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qova {

// What one poll did. The poll cycle fills it once; everything that records or
// tells about a poll (logs, history, metrics, the window, the terminal) reads
// this report instead of working the verdict out again.
struct PollReport {
    bool probed = false;
    std::string address;
    std::string timeText;
    std::int64_t utcMs = 0; // when the poll was recorded, UTC milliseconds
    Verdict verdict = Verdict::Unreachable;
    ProbeResult result;                                          // load time and status among it
    std::vector<std::pair<std::string, std::string>> logEntries; // entry, log path
    std::vector<NoticeAttempt> notices;
    // How the other channels (webhook, desktop) did with this poll's notices
    // and with those they sent again.
    std::vector<ChannelResult> channelResults;
};

// A consumer of finished polls. It is told once per probed poll, after the logs
// and notices, on the thread that runs the poll; it must not call back into the
// cycle and must not block for long.
class PollObserver {
  public:
    virtual ~PollObserver() = default;
    virtual void PollRecorded(const PollReport& report) = 0;
};

} // namespace qova
