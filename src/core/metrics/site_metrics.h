#pragma once

#include "engine/poll_report.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace qova {

// A notice as the metrics count it: "alert", "warning" or "recovery"; the
// channel it went out on; "sent", "failed" or "recorded" (no mail server set).
struct NoticeKey {
    std::string kind;
    std::string channel;
    std::string result;
    auto operator<=>(const NoticeKey&) const = default;
};
NoticeKey NoticeKeyOf(const NoticeAttempt& notice);

// The uptime windows a scrape shows.
enum class UptimeWindow { Day, Week, Month };
inline constexpr std::array<UptimeWindow, 3> kUptimeWindows{UptimeWindow::Day, UptimeWindow::Week,
                                                            UptimeWindow::Month};
const char* UptimeWindowName(UptimeWindow window); // "24h", "7d", "30d"

// What the metrics know of one site: its last poll, and counts since the start.
struct SiteMetrics {
    std::string target; // the address with its password masked
    bool success = false;
    int statusCode = 0;
    double durationSeconds = 0.0;
    std::optional<ProbePhases> phases;
    std::optional<std::int64_t> certificateExpiry; // Unix time
    int ipProtocol = 0;                            // 4 or 6; 0 when no address was reached
    std::array<std::uint64_t, 5> polls{};          // by Verdict
    bool incidentOpen = false;
    double lastPollSeconds = 0.0;
    std::map<NoticeKey, std::uint64_t> notices;
    std::array<std::optional<double>, kUptimeWindows.size()> uptime;

    // Takes in one probed poll.
    void Record(const PollReport& report);
};

} // namespace qova
