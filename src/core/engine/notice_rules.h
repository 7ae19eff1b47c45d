#pragma once

#include "app/clock.h"
#include "app/settings_store.h"
#include "engine/monitor_record.h"
#include "mail/mailer.h"

#include <optional>
#include <string>

namespace qova {
namespace net {
class CancelSignal;
}

// A notice a rule decided on. `mailed` says whether it was handed to the mailer
// (an alert or recovery is not when the email setup is missing); `sent` whether
// the server accepted it.
struct NoticeAttempt {
    std::string subject;
    std::string recipient;
    bool sent = false;
    bool mailed = false;
    std::string body;
};

// Decides at each poll whether to mail an alert, a slow-response warning or a
// recovery notice, so that an alert and a recovery come once per failure episode.
// The episode flag "Warned" lives only in the address's own section of the store
// and is read and written there at every decision: it survives restarts and stays
// with its address when the user switches. A mail the server refuses leaves the
// episode as it was, so the same notice is tried again at the next such poll.
//
// Several monitors of one address share the episode: each rule holds the
// address's EpisodeLock from reading "Warned" to writing it, so a second
// monitor waits and then reads the first one's outcome. Within the process the
// store keeps a "Warned" it could not write (another program held the store)
// and reads it back, so a busy store never causes a second alert either.
class NoticeRules {
  public:
    NoticeRules(MonitorRecord& record, SettingsStore& store, Mailer& mailer, Clock& clock);

    // Raised when the program stops: a rule then no longer waits for another
    // monitor's episode lock.
    void SetCancel(const net::CancelSignal* cancel) { cancel_ = cancel; }

    // Each returns the notice it decided on, or nothing when the rule did not apply.
    // `details` (reason, phases, remote address) follow the first line after an empty line.
    std::optional<NoticeAttempt> UnreachableAlert(const std::string& address,
                                                  const std::string& timeText,
                                                  const std::string& details = "");
    std::optional<NoticeAttempt> SlowWarning(const std::string& address, double loadTime,
                                             const std::string& timeText);
    std::optional<NoticeAttempt> UnexpectedAlert(const std::string& address,
                                                 const std::string& status,
                                                 const std::string& timeText);
    std::optional<NoticeAttempt> Recovery(const std::string& address, const std::string& timeText);

    // Whether a failure episode of the address is open ("Warned").
    bool EpisodeOpen(const std::string& address) const { return Warned(address); }

  private:
    bool SetupMissing() const { return record_.smtpServer.empty(); }
    bool Warned(const std::string& address) const;
    std::optional<NoticeAttempt> Alert(const std::string& address, const std::string& body,
                                       const std::string& timeText);
    NoticeAttempt Mail(const std::string& recipient, const std::string& subject,
                       const std::string& body, const AcceptedHook& onAccepted = {});

    MonitorRecord& record_;
    SettingsStore& store_;
    Mailer& mailer_;
    Clock& clock_;
    const net::CancelSignal* cancel_ = nullptr;
};

} // namespace qova
