/*
 * Puts the single history file and its recorder behind one mutex, so poll threads record one at a
 * time. Uptime queries are answered from the same store under the same mutex. The retention in
 * days comes from the settings through a callback and is 400 when unset.
 */
#include "shared_history.h"

#include "app/mask_password.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "history/hour_rollup.h"

namespace qova::cli {

SharedHistory::SharedHistory(SettingsStore& store, std::function<void(const std::string&)> tell)
    : history_(HistoryStore::DefaultPath()),
      recorder_(
          history_, [&store] { return store.GetProfileInt("Settings", "HistoryDays", 400); },
          std::move(tell)) {}

void SharedHistory::PollRecorded(const PollReport& report) {
    std::lock_guard lock(mutex_);
    recorder_.PollRecorded(report);
}

std::optional<double> SharedHistory::Uptime(const std::string& address, std::chrono::seconds span) {
    using namespace std::chrono;
    constexpr std::int64_t kHourMs = 3'600'000;
    const std::int64_t now =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t from = now - duration_cast<milliseconds>(span).count();
    // The history keeps addresses as it shows them: password masked, one line.
    const std::string kept = ReplaceControlCharacters(MaskPassword(address), '?');
    std::int64_t up = 0;
    std::int64_t down = 0;
    std::lock_guard lock(mutex_);
    // from is rounded down to the start of its hour, so 10:25 becomes 10:00 and the first partial
    // hour counts whole. now + 1 includes the current millisecond.
    history_.ForEachHour(kept, from - from % kHourMs, now + 1,
                         [&](std::int64_t, const HourRollup& counts, std::string_view) {
                             up += counts.up;
                             down += counts.down;
                         });
    // A window with no polls gives no value rather than a division by zero.
    if (up + down == 0) {
        return std::nullopt;
    }
    return static_cast<double>(up) / static_cast<double>(up + down);
}

} // namespace qova::cli
