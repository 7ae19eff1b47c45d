#include "engine/notice_rules.h"

#include "app/text.h"
#include "app/time_text.h"
#include "engine/episode_lock.h"
#include "engine/probe_address.h"
#include "stats/format_number.h"

namespace qova {

namespace {

constexpr const char* kWarned = "Warned";
constexpr const char* kLastAlert = "lastAlert";
constexpr const char* kLastRecovery = "lastRecovery";
constexpr const char* kAlertNotSent = "(alert not sent, missing email setup)";
constexpr const char* kRecoveryNotSent = "(recovery not sent, missing email setup)";

// Longer than one mail may take (two minutes), so that a monitor waits out
// another one's alert rather than sending its own.
constexpr std::chrono::milliseconds kEpisodeLockWait{150000};

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The address comes from the user and the status from the server: neither may
// carry a control character into a subject header or split the one-line body.
std::string OneLine(const std::string& text) {
    return ReplaceControlCharacters(text, ' ');
}

} // namespace

NoticeRules::NoticeRules(MonitorRecord& record, SettingsStore& store, Mailer& mailer, Clock& clock)
    : record_(record), store_(store), mailer_(mailer), clock_(clock) {}

bool NoticeRules::Warned(const std::string& address) const {
    return store_.GetProfileInt(address, kWarned, 0) != 0;
}

NoticeAttempt NoticeRules::Mail(const std::string& recipient, const std::string& subject,
                                const std::string& body, const AcceptedHook& onAccepted) {
    NoticeAttempt attempt{subject, recipient, false, true, body};
    attempt.sent =
        mailer_.SendMailThen(record_.returnAddress, recipient, subject, body, onAccepted);
    return attempt;
}

std::optional<NoticeAttempt> NoticeRules::Alert(const std::string& address, const std::string& body,
                                                const std::string& timeText) {
    record_.lastAlert = SetupMissing() ? kAlertNotSent : timeText;
    store_.WriteProfileString(address, kLastAlert, record_.lastAlert);
    const std::string subject = "Alert - " + OneLine(ShownAddress(address));
    if (SetupMissing()) {
        // Not an error: the episode opens as if the alert had gone out.
        store_.WriteProfileInt(address, kWarned, 1);
        return NoticeAttempt{subject, record_.alertRecipient, false, false, body};
    }
    // Written the moment the server takes the mail, not after the goodbye: a
    // process ended in between must not alert again.
    return Mail(record_.alertRecipient, subject, body,
                [&] { store_.WriteProfileInt(address, kWarned, 1); });
}

std::optional<NoticeAttempt> NoticeRules::UnreachableAlert(const std::string& address,
                                                           const std::string& timeText,
                                                           const std::string& details) {
    EpisodeLock episode(FolderOf(store_.Path()), address, kEpisodeLockWait, cancel_);
    if (Warned(address)) {
        return std::nullopt;
    }
    std::string body = "Site unreachable" + timeText;
    if (!details.empty()) {
        body += "\n\n" + details;
    }
    return Alert(address, body, timeText);
}

std::optional<NoticeAttempt> NoticeRules::UnexpectedAlert(const std::string& address,
                                                          const std::string& status,
                                                          const std::string& timeText) {
    EpisodeLock episode(FolderOf(store_.Path()), address, kEpisodeLockWait, cancel_);
    if (Warned(address)) {
        return std::nullopt;
    }
    // An episode opened by a wrong answer starts with no recovery on record; one
    // opened by an unreachable site keeps the last recovery shown.
    record_.lastRecovery.clear();
    store_.WriteProfileString(address, kLastRecovery, record_.lastRecovery);
    return Alert(address, "Unexpected response (" + OneLine(status) + ") from site" + timeText,
                 timeText);
}

std::optional<NoticeAttempt> NoticeRules::SlowWarning(const std::string& address, double loadTime,
                                                      const std::string& timeText) {
    // Sent at every slow poll, whatever the episode, and handed to the mailer even
    // without a server so that its failure is the mailer's to report.
    return Mail(record_.alertRecipient, "Warning - " + OneLine(ShownAddress(address)),
                "Slow response from site (" + FormatNumber(loadTime) + "ms)" + timeText);
}

std::optional<NoticeAttempt> NoticeRules::Recovery(const std::string& address,
                                                   const std::string& timeText) {
    (void)timeText; // the recovery carries its own moment, taken after the probe
    EpisodeLock episode(FolderOf(store_.Path()), address, kEpisodeLockWait, cancel_);
    if (!Warned(address)) {
        return std::nullopt;
    }
    const std::string now = TimeText(clock_.Now());
    record_.lastRecovery = SetupMissing() ? kRecoveryNotSent : now;
    store_.WriteProfileString(address, kLastRecovery, record_.lastRecovery);
    const std::string subject = "Recovery - " + OneLine(ShownAddress(address));
    if (SetupMissing()) {
        store_.WriteProfileInt(address, kWarned, 0);
        return NoticeAttempt{subject, record_.recoveryRecipient, false, false,
                             "Site recovered" + now};
    }
    return Mail(record_.recoveryRecipient, subject, "Site recovered" + now,
                [&] { store_.WriteProfileInt(address, kWarned, 0); });
}

} // namespace qova
