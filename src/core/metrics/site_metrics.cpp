/*
 * Turns one probed poll report into the per-site snapshot the metrics keep. The last poll's
 * outcome, timings, certificate expiry and address family replace earlier values. Poll counts by
 * verdict and notice counts by kind, channel and result only grow. Mail notices are keyed from the
 * prefix of their subject, and every other channel from the result it reports itself.
 */
#include "metrics/site_metrics.h"

#include "metrics/exposition_text.h"
#include "notify/notice.h"

#include <cctype>
#include <utility>

namespace qova {
namespace {

// Only a three-digit text counts, so stoi never sees a non-digit: "404" gives 404, while "" or
// "40a" give 0.
int StatusCode(const std::string& status) {
    if (status.size() != 3 || status.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(status);
}

int IpProtocol(const std::string& ip) {
    if (ip.find(':') != std::string::npos) {
        return 6;
    }
    return ip.find('.') != std::string::npos ? 4 : 0;
}

} // namespace

NoticeKey NoticeKeyOf(const NoticeAttempt& notice) {
    // The subject starts with the kind: "Alert - ", "Still down - ", ...
    static const std::pair<const char*, const char*> kKinds[] = {
        {"Alert - ", "alert"},
        {"Warning - ", "warning"},
        {"Recovery - ", "recovery"},
        {"Still down - ", "reminder"},
        {"Certificate - ", "certificate"},
    };
    NoticeKey key;
    key.kind = "other";
    // rfind(prefix, 0) matches only at the start of the subject, and the first prefix that matches
    // wins; a subject that matches none keeps "other".
    for (const auto& [prefix, kind] : kKinds) {
        if (notice.subject.rfind(prefix, 0) == 0) {
            key.kind = kind;
            break;
        }
    }
    key.channel = "mail";
    // A notice that was not sent counts as failed when mailed is set, and as recorded otherwise.
    key.result = notice.sent ? "sent" : (notice.mailed ? "failed" : "recorded");
    return key;
}

const char* UptimeWindowName(UptimeWindow window) {
    switch (window) {
    case UptimeWindow::Day:
        return "24h";
    case UptimeWindow::Week:
        return "7d";
    case UptimeWindow::Month:
        return "30d";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

void SiteMetrics::Record(const PollReport& report) {
    // The label is fixed by the first report and never changes afterwards, so the site's series
    // keep one target label.
    if (target.empty()) {
        target = MaskPassword(report.address);
    }
    const ProbeResult& result = report.result;
    success = report.verdict == Verdict::Good || report.verdict == Verdict::Slow;
    statusCode = StatusCode(report.result.status);
    // Phase timings are used when their total is positive; e.g. a totalMs of 1250 gives 1.25
    // seconds. Otherwise the load time is used, and a negative load time gives 0 seconds.
    if (result.phases.totalMs > 0) {
        phases = result.phases;
        durationSeconds = result.phases.totalMs / 1000.0;
    } else {
        phases.reset();
        durationSeconds = report.result.loadTime >= 0 ? report.result.loadTime / 1000.0 : 0.0;
    }
    // The expiry is reset when the poll carries no certificate, so an expiry from an earlier poll
    // is not shown again.
    if (result.certificate) {
        certificateExpiry = result.certificate->notAfter;
    } else {
        certificateExpiry.reset();
    }
    ipProtocol = IpProtocol(result.remoteIp);
    // The verdict's enum value indexes the five slots of polls.
    ++polls[static_cast<size_t>(report.verdict)];
    // An incident is the site down or answering wrongly; a slow answer is a
    // warning, and this machine being offline says nothing of the site.
    if (report.verdict == Verdict::Unreachable || report.verdict == Verdict::Unexpected) {
        incidentOpen = true;
    } else if (report.verdict == Verdict::Good || report.verdict == Verdict::Slow) {
        incidentOpen = false;
    }
    // Milliseconds since the epoch become fractional seconds.
    lastPollSeconds = static_cast<double>(report.utcMs) / 1000.0;
    for (const NoticeAttempt& notice : report.notices) {
        ++notices[NoticeKeyOf(notice)];
    }
    // The other channels (webhook) tell their own result of each notice.
    for (const ChannelResult& channel : report.channelResults) {
        // The kind's name comes from NoticeKindName, and the result is "sent" or "failed" from
        // delivered, so these results never count as "recorded".
        ++notices[NoticeKey{NoticeKindName(channel.kind), channel.channel,
                            channel.delivered ? "sent" : "failed"}];
    }
}

} // namespace qova
