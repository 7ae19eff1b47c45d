#pragma once

#include "app/clock.h"
#include "app/settings_store.h"
#include "engine/monitor_record.h"
#include "engine/notice_rules.h"
#include "engine/probe_result.h"
#include "mail/mailer.h"

#include <optional>
#include <string>

namespace qova {

// Warns the alert recipient when an https site's certificate is about to end:
// when its days left fall to "CertWarnDays" or below (0 turns it off), at most
// once a day per address. The day of the last notice is kept in the address's
// own section of the store, so a restart does not send it again.
class CertificateNotice {
  public:
    CertificateNotice(MonitorRecord& record, SettingsStore& store, Mailer& mailer, Clock& clock);

    // The notice this probe calls for, or nothing.
    std::optional<NoticeAttempt> Check(const std::string& address, const ProbeResult& result);

  private:
    MonitorRecord& record_;
    SettingsStore& store_;
    Mailer& mailer_;
    Clock& clock_;
};

// "Certificate of <host> expires on <YYYY-MM-DD> (<N> days)"
std::string CertificateNoticeBody(const std::string& host, const CertificateInfo& certificate);

} // namespace qova
