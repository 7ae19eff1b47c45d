/*
 * Decides whether a probe result calls for a certificate warning, and mails it. Check first
 * filters on the warning days, then on the day already stored for the address. It then builds the
 * subject and body, mails them when an SMTP server is set, and records today's local date so that
 * the same address is not warned twice on one day.
 */
#include "engine/certificate_notice.h"

#include "app/text.h"
#include "engine/probe_address.h"

#include <ctime>

namespace qova {
namespace {

constexpr const char* kNoticeDay = "CertNoticeDay";

// Formats a time as YYYY-MM-DD in UTC or local time. For four-digit years the ten characters fit
// the sixteen-byte buffer.
std::string Date(std::time_t when, bool utc) {
    std::tm parts{};
    if (utc) {
        gmtime_r(&when, &parts);
    } else {
        localtime_r(&when, &parts);
    }
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

std::string CertificateNoticeBody(const std::string& host, const CertificateInfo& certificate) {
    // The expiry date is shown in UTC, while the once-a-day key in Check uses the local date.
    return "Certificate of " + host + " expires on " +
           Date(static_cast<std::time_t>(certificate.notAfter), true) + " (" +
           std::to_string(certificate.daysLeft) + " days)";
}

CertificateNotice::CertificateNotice(MonitorRecord& record, SettingsStore& store, Mailer& mailer,
                                     Clock& clock)
    : record_(record), store_(store), mailer_(mailer), clock_(clock) {}

std::optional<NoticeAttempt> CertificateNotice::Check(const std::string& address,
                                                      const ProbeResult& result) {
    // With CertWarnDays at 14, a certificate with 14 days left gets a notice and one with 15 gets
    // none.
    if (record_.certWarnDays <= 0 || !result.certificate ||
        result.certificate->daysLeft > record_.certWarnDays) {
        return std::nullopt;
    }
    const std::string today = Date(clock_.Now(), false);
    if (store_.GetProfileString(address, kNoticeDay, "") == today) {
        return std::nullopt;
    }
    // Control characters in the host and in the shown address become spaces before they reach the
    // subject and body.
    const std::string host = ReplaceControlCharacters(SplitAddress(address).host, ' ');
    NoticeAttempt attempt{"Certificate - " + ReplaceControlCharacters(ShownAddress(address), ' '),
                          record_.alertRecipient, false, false,
                          CertificateNoticeBody(host, *result.certificate)};
    if (!record_.smtpServer.empty()) {
        attempt.mailed = true;
        attempt.sent = mailer_.SendMail(record_.returnAddress, record_.alertRecipient,
                                        attempt.subject, attempt.body);
    }
    // Without mail settings the day counts as told, as an alert's episode does;
    // a mail the server refused is tried again at the next poll.
    if (attempt.sent || !attempt.mailed) {
        store_.WriteProfileString(address, kNoticeDay, today);
    }
    return attempt;
}

} // namespace qova
