/*
 * Sends the periodic "still down" mail for an outage that stays open. The episode start and the
 * time of the last reminder are saved as decimal seconds under the address in the settings store;
 * EpisodeOpened sets the start and clears the last reminder. Remind, called on each failing poll,
 * compares the clock with those times and mails once the configured interval has passed. It saves
 * the new reminder time only after a successful send, or when no SMTP server is set.
 */
#include "engine/reminder_rule.h"

#include "app/clock.h"
#include "app/duration_text.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "app/time_text.h"
#include "engine/monitor_record.h"
#include "mail/mailer.h"

#include <algorithm>

namespace qova {
namespace {

constexpr const char* kAlertSince = "AlertSince";
constexpr const char* kLastReminder = "LastReminder";
// A reminder more often than hourly is noise, and a year is as good as never.
constexpr int kMaxRemindHours = 8760;

} // namespace

ReminderRule::ReminderRule(MonitorRecord& record, SettingsStore& store, Mailer& mailer,
                           Clock& clock)
    : record_(record), store_(store), mailer_(mailer), clock_(clock) {}

// Only plain digits, at most 18 of them, are accepted, so stoll cannot overflow or throw; anything
// else reads as not known.
std::optional<std::int64_t> ReminderRule::StoredTime(const std::string& address,
                                                     const char* name) const {
    const std::string text = store_.GetProfileString(address, name, "");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 18) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// A negative time writes an empty value, which StoredTime reads as not known; EpisodeOpened uses
// this to clear LastReminder.
void ReminderRule::StoreTime(const std::string& address, const char* name, std::int64_t seconds) {
    store_.WriteProfileString(address, name, seconds < 0 ? "" : std::to_string(seconds));
}

void ReminderRule::EpisodeOpened(const std::string& address) {
    StoreTime(address, kAlertSince, clock_.Now());
    StoreTime(address, kLastReminder, -1);
}

std::optional<std::int64_t> ReminderRule::EpisodeStart(const std::string& address) const {
    return StoredTime(address, kAlertSince);
}

std::optional<NoticeAttempt> ReminderRule::Remind(const std::string& address,
                                                  const std::string& cause) {
    if (record_.remindHours <= 0) {
        return std::nullopt;
    }
    const std::int64_t now = clock_.Now();
    std::optional<std::int64_t> since = EpisodeStart(address);
    if (!since) {
        // An episode opened before reminders were kept: count from now.
        StoreTime(address, kAlertSince, now);
        return std::nullopt;
    }
    // For example, remindHours 6 gives 21600 s. With no reminder sent yet, the count starts from
    // the episode's start, so the first reminder comes six hours into the outage.
    const std::int64_t every = std::int64_t{std::min(record_.remindHours, kMaxRemindHours)} * 3600;
    const std::int64_t last = StoredTime(address, kLastReminder).value_or(*since);
    if (now - last < every) {
        return std::nullopt;
    }
    const std::string subject = "Still down - " + ReplaceControlCharacters(address, ' ');
    const std::string body =
        "Site still down since " +
        FormatLocalTime(static_cast<std::time_t>(*since), "%m/%d/%Y at %H:%M:%S") + " (" +
        DurationText(now - *since) + "): " + ReplaceControlCharacters(cause, ' ');
    NoticeAttempt attempt{subject, record_.alertRecipient, false, false, body};
    // With no SMTP server, the attempt is still returned unsent and counted as this period's
    // reminder.
    if (!record_.smtpServer.empty()) {
        attempt.mailed = true;
        attempt.sent =
            mailer_.SendMail(record_.returnAddress, record_.alertRecipient, subject, body);
        // LastReminder stays as it was, so the next failing poll finds the reminder still due and
        // tries again.
        if (!attempt.sent) {
            return attempt;
        }
    }
    StoreTime(address, kLastReminder, now);
    return attempt;
}

} // namespace qova
