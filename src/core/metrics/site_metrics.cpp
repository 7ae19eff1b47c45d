#include "metrics/site_metrics.h"

#include "metrics/exposition_text.h"

#include <cctype>

namespace qova {
namespace {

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
    NoticeKey key;
    // The subject starts with the kind: "Alert - ", "Warning - ", "Recovery - ".
    std::string kind = notice.subject.substr(0, notice.subject.find(" - "));
    for (char& c : kind) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    key.kind = (kind == "alert" || kind == "warning" || kind == "recovery") ? kind : "other";
    key.channel = "mail";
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
    return "";
}

void SiteMetrics::Record(const PollReport& report) {
    if (target.empty()) {
        target = MaskPassword(report.address);
    }
    const ProbeResult& result = report.result;
    success = report.verdict == Verdict::Good || report.verdict == Verdict::Slow;
    statusCode = StatusCode(report.status);
    if (result.phases.totalMs > 0) {
        phases = result.phases;
        durationSeconds = result.phases.totalMs / 1000.0;
    } else {
        phases.reset();
        durationSeconds = report.loadTime >= 0 ? report.loadTime / 1000.0 : 0.0;
    }
    if (result.certificate) {
        certificateExpiry = result.certificate->notAfter;
    } else {
        certificateExpiry.reset();
    }
    ipProtocol = IpProtocol(result.remoteIp);
    ++polls[static_cast<size_t>(report.verdict)];
    // An incident is the site down or answering wrongly; a slow answer is a
    // warning, and this machine being offline says nothing of the site.
    if (report.verdict == Verdict::Unreachable || report.verdict == Verdict::Unexpected) {
        incidentOpen = true;
    } else if (report.verdict == Verdict::Good || report.verdict == Verdict::Slow) {
        incidentOpen = false;
    }
    lastPollSeconds = static_cast<double>(report.utcMs) / 1000.0;
    for (const NoticeAttempt& notice : report.notices) {
        ++notices[NoticeKeyOf(notice)];
    }
}

} // namespace qova
