#pragma once

#include "engine/notice_rules.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qova {

class Clock;
class Mailer;
class SettingsStore;
struct MonitorRecord;

// Keeps a long outage from going quiet: while an episode is open, every
// RemindHours a "Still down - <address>" notice goes to the alert recipient.
// When the episode began ("AlertSince") and when the last reminder went out
// ("LastReminder") are kept in the address's own section of the store, as
// UTC seconds, so that a restart neither repeats a reminder nor forgets one.
class ReminderRule {
  public:
    ReminderRule(MonitorRecord& record, SettingsStore& store, Mailer& mailer, Clock& clock);

    // The alert rule has just opened an episode.
    void EpisodeOpened(const std::string& address);
    // When the open episode of `address` began; nothing when not known.
    std::optional<std::int64_t> EpisodeStart(const std::string& address) const;

    // A failing poll of an open episode: the reminder when one is due. `cause`
    // is the last reason or status, as the body ends with it. A reminder the
    // server refused is tried again at the next failing poll.
    std::optional<NoticeAttempt> Remind(const std::string& address, const std::string& cause);

  private:
    std::optional<std::int64_t> StoredTime(const std::string& address, const char* name) const;
    void StoreTime(const std::string& address, const char* name, std::int64_t seconds);

    MonitorRecord& record_;
    SettingsStore& store_;
    Mailer& mailer_;
    Clock& clock_;
};

} // namespace qova
