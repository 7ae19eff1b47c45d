/*
 * Runs one poll of the address in the address field, from the timer firing to the timer being
 * armed again: it probes the site, records the sample, writes logs and tray state, then lets the
 * episode gate, the notice rules and the reminder rule decide on notices before statistics and
 * observers are fed. The report is reset at each poll and filled as it goes, because Log and
 * Notice append to it. SiteFailed and SiteGood read the episode flag through NoticeRules before
 * and after a notice, since a rule may open or close the episode. A cancelled poll returns without
 * arming the timer.
 */
#include "engine/poll_cycle.h"

#include "app/clock.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "app/time_text.h"
#include "engine/probe.h"
#include "engine/probe_text.h"
#include "logs/log_sink.h"
#include "net/deadline.h"
#include "stats/format_number.h"
#include "stats/load_chart.h"
#include "stats/statistics_view.h"

#include <algorithm>
#include <strings.h>

namespace qova {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kProgressPause{100};
// Taken off the full interval after a poll: with a 5-minute interval the timer gets 299000 ms, not
// 300000.
constexpr milliseconds kAfterPollAllowance{1000};
constexpr const char* kTipPrefix = "QOVA - Sentrovale\n";

} // namespace

// The same cleaning the mail subjects get, except that control characters become '?' here and a
// space there.
std::string OneLineText(const std::string& text) {
    return ReplaceControlCharacters(text, '?');
}

PollCycle::PollCycle(MonitorRecord& record, const PollSurroundings& surroundings,
                     PollOptions options)
    : record_(record), s_(surroundings), options_(options),
      statistics_(record, surroundings.store, surroundings.chart, surroundings.statisticsView,
                  surroundings.clock),
      history_(record, surroundings.addressList),
      notices_(record, surroundings.store, surroundings.mailer, surroundings.clock),
      certificateNotice_(record, surroundings.store, surroundings.mailer, surroundings.clock),
      network_(surroundings.probe, options.routes),
      reminders_(record, surroundings.store, surroundings.mailer, surroundings.clock) {
    // Lets a stop end a rule's wait for another monitor's episode lock.
    notices_.SetCancel(options_.cancel);
}

milliseconds PollCycle::FullInterval() const {
    if (options_.intervalOverride) {
        return *options_.intervalOverride;
    }
    // The stored interval is clamped only here: 0 gives 60000 ms, and 40000 gives 35791 minutes,
    // 2147460000 ms, inside a signed 32-bit millisecond count.
    int minutes = std::clamp(record_.interval, kMinIntervalMinutes, kMaxIntervalMinutes);
    return milliseconds(static_cast<long long>(minutes) * 60000);
}

milliseconds PollCycle::AfterPoll() const {
    if (options_.intervalOverride) {
        return *options_.intervalOverride;
    }
    // At the one-minute minimum this arms 59000 ms.
    return FullInterval() - kAfterPollAllowance;
}

void PollCycle::Start() {
    PollNow();
}

void PollCycle::PollNow() {
    // Stopping first replaces any pending delay rather than adding a second one.
    s_.scheduler.Stop();
    s_.scheduler.Arm(kImmediate);
}

void PollCycle::IntervalChanged(int minutes) {
    // The unclamped value is stored; only the timer sees the clamp.
    s_.store.WriteProfileInt("Settings", "Interval", minutes);
    record_.interval = minutes;
    s_.scheduler.Stop();
    s_.scheduler.Arm(FullInterval());
}

bool PollCycle::Cancelled() const {
    return options_.cancel && options_.cancel->Raised();
}

void PollCycle::PollSite() {
    s_.scheduler.Stop();
    // Reset before the cancel check, so LastPoll after a cancelled poll shows an empty report.
    report_ = PollReport{};
    if (Cancelled()) {
        return;
    }

    // Shown at most once, because the flag is cleared first, and only with no address history and
    // no mail server.
    if (record_.setupPromptPending && record_.addressHistory.empty() &&
        record_.smtpServer.empty()) {
        // A fresh installation asks for its mail settings first; polling waits
        // until a trigger arms the timer again.
        record_.setupPromptPending = false;
        s_.setupPrompt.OpenEmailSetup();
        return;
    }

    const std::string address = TrimAddress(s_.address.AddressText());
    // Nothing is probed or reported; the timer simply waits a full interval.
    if (address.empty()) {
        s_.scheduler.Arm(FullInterval());
        return;
    }
    // Statistics are reloaded only when the address changes, not at every poll.
    if (address != record_.currentAddress) {
        record_.currentAddress = address;
        statistics_.LoadAddressStatistics(address);
    }
    report_.address = address;

    history_.UpdateAddressHistory(address);
    ProbeOptions probeOptions =
        ProbeOptions::ForSlowThreshold(record_.slowThreshold, record_.probeTimeout);
    probeOptions.cancel = options_.cancel;
    report_.result = s_.probe.Probe(address, probeOptions);
    if (Cancelled()) {
        // Ended by the user, not by the site: nothing was measured.
        return;
    }
    const ProbeResult& result = report_.result;
    const double t = result.loadTime;
    const std::string& status = result.status;
    report_.probed = true;

    // A failed probe may be this machine's own network: then the site is not
    // to blame, and nothing is said about it.
    std::optional<std::string> offline;
    // The network check runs only for a failed probe, whose load time is negative.
    if (t < 0) {
        offline = network_.OfflineCause(address, record_.referenceUrl, options_.cancel);
        if (Cancelled()) {
            return;
        }
    }

    // A password in the address is never shown, logged or mailed.
    const std::string shown = OneLineText(ShownAddress(address));
    if (t >= 0) {
        statistics_.RecordSample(t, address);
        ShowProbeProgress(OneLineText(WithoutScheme(ShownAddress(address))));
    }

    // An offline poll leaves an empty bar: no time, and no fault of the site.
    s_.chart.AddSample(t > 0 ? t : 0.0, status != "200" && !offline ? 1.0 : 0.0);
    const std::string timeText = TimeText(s_.clock.Now());
    report_.timeText = timeText;

    // Offline polls log and change the tray but reach no notice rule, so no alert or episode count
    // comes from them.
    if (offline) {
        Log("Network unreachable: " + shown + " (" + OneLineText(*offline) + ")",
            record_.errorLogPath);
        s_.tray.ChangeIconAndTip(PollTray::kIconOffline, "QOVA: offline");
    } else if (t < 0) {
        const std::string why = ReasonText(result.reason);
        Log("Site unreachable: " + shown + " (" + why + ")", record_.errorLogPath);
        Attention("QOVA - (unreachable: " + why + ")\n" + shown);
        // The alert lambda runs only if SiteFailed gets past the gate and finds no open episode.
        SiteFailed(address, why.empty() ? "site unreachable" : why, [&] {
            return notices_.UnreachableAlert(address, timeText, FailureDetails(result));
        });
    } else {
        const std::string loadText = FormatNumber(t) + "ms";
        // A slow answer is warned about at every such poll, apart from the episode, and a slow
        // non-200 answer also goes on to the failure path below.
        if (t > record_.slowThreshold) {
            const std::string entry = "WARNING " + shown + " " + loadText;
            Log(entry, record_.accessLogPath);
            Log(entry, record_.errorLogPath);
            Notice(NoticeKind::Warning, notices_.SlowWarning(address, t, timeText));
        } else {
            Log("SUCCESS " + shown + " " + loadText, record_.accessLogPath);
        }
        if (status != "200") {
            const std::string code = OneLineText(status);
            Log("Unexpected response " + code + " " + shown, record_.errorLogPath);
            Attention("QOVA - (Unexpected response " + code + ")\n" + shown);
            SiteFailed(address, "unexpected response " + status,
                       [&] { return notices_.UnexpectedAlert(address, status, timeText); });
        } else {
            SiteGood(address, timeText);
        }
        Notice(NoticeKind::Certificate, certificateNotice_.Check(address, result));
    }
    // Certificate notices are retried on every probed poll, offline and unreachable ones included.
    Retry(address, {NoticeKind::Certificate});

    s_.statisticsView.SetStatisticText(kNetworkStateText, offline ? "Offline" + timeText + " (" +
                                                                        OneLineText(*offline) + ")"
                                                                  : "");
    statistics_.UpdateStatistics(t, address);
    report_.utcMs = s_.clock.NowUtcMs();
    report_.verdict = offline ? Verdict::Offline : VerdictOf(report_.result, record_.slowThreshold);
    for (PollObserver* observer : observers_) {
        observer->PollRecorded(report_);
    }
    s_.scheduler.Arm(NextDelay(address));
}

template <typename AlertRule>
void PollCycle::SiteFailed(const std::string& address, const std::string& cause, AlertRule alert) {
    // The gate is told of every failure, even inside an open episode, so its counts stay current.
    const bool confirmed = gate_.Failed(address, record_.confirmCount);
    if (notices_.EpisodeOpen(address)) {
        // Already told: what a channel could not deliver goes out now, and a
        // long outage gets its reminder.
        Retry(address, {NoticeKind::Alert, NoticeKind::Reminder});
        Notice(NoticeKind::Reminder, reminders_.Remind(address, cause));
        return;
    }
    if (!confirmed) {
        return; // logged, charted and counted; the alert waits for the next failures
    }
    Notice(NoticeKind::Alert, alert());
    // Checked again because the alert opens the episode only once the server accepts the mail or
    // the setup is missing; a refused mail starts no reminders.
    if (notices_.EpisodeOpen(address)) {
        reminders_.EpisodeOpened(address);
    }
}

void PollCycle::SiteGood(const std::string& address, const std::string& timeText) {
    const bool confirmed = gate_.Good(address, record_.recoverCount);
    // Recovery deliveries are retried on every good poll, confirmed or not.
    Retry(address, {NoticeKind::Recovery});
    if (!confirmed || !notices_.EpisodeOpen(address)) {
        return;
    }
    std::optional<std::int64_t> since = reminders_.EpisodeStart(address);
    // Set only while the recovery notice goes out: an episode started at 1000 s and recovered at
    // 1600 s carries 600, and the reset keeps later notices from carrying it.
    downSeconds_ =
        since ? std::optional(static_cast<std::int64_t>(s_.clock.Now()) - *since) : std::nullopt;
    Notice(NoticeKind::Recovery, notices_.Recovery(address, timeText));
    downSeconds_.reset();
}

std::chrono::milliseconds PollCycle::NextDelay(const std::string& address) const {
    const milliseconds afterPoll = AfterPoll();
    // While the gate still counts toward a confirmation, polls come sooner: a 30-second recheck
    // with a 5-minute interval gives min(299000, 30000) = 30000 ms.
    if (!gate_.Unsettled(address, notices_.EpisodeOpen(address), record_.confirmCount,
                         record_.recoverCount)) {
        return afterPoll;
    }
    const int seconds = std::clamp(record_.recheckSeconds, EpisodeGate::kMinRecheckSeconds,
                                   EpisodeGate::kMaxRecheckSeconds);
    return std::min(afterPoll, milliseconds(seconds * 1000LL));
}

void PollCycle::ShowProbeProgress(const std::string& address) {
    const std::string tip = kTipPrefix + address;
    if (options_.showProgress) {
        // Each frame holds the poll for kProgressPause; without progress only the final icon and
        // title change.
        for (int icon = PollTray::kIconProgressFirst; icon <= PollTray::kIconProgressLast; ++icon) {
            s_.tray.ChangeIconAndTip(icon, tip);
            s_.clock.Sleep(kProgressPause);
        }
    }
    s_.tray.ChangeIconAndTip(PollTray::kIconNormal, tip);
    s_.title.SetTitle("QOVA - " + address);
}

void PollCycle::Log(const std::string& entry, const std::string& path) {
    s_.log.WriteLog(entry, path);
    // Kept in the report with its path so observers see what was written and where.
    report_.logEntries.emplace_back(entry, path);
}

void PollCycle::Attention(const std::string& tip) {
    s_.tray.ChangeIconAndTip(PollTray::kIconAttention, tip);
}

void PollCycle::Notice(NoticeKind kind, const std::optional<NoticeAttempt>& attempt) {
    if (!attempt) {
        return;
    }
    // Every attempt reaches the report, even with no extra channel added.
    report_.notices.push_back(*attempt);
    if (fanOut_.Empty()) {
        return;
    }
    qova::Notice notice;
    notice.kind = kind;
    notice.address = report_.address;
    notice.subject = attempt->subject;
    notice.text = attempt->body;
    notice.recipient = attempt->recipient;
    notice.utcMs = s_.clock.NowUtcMs();
    notice.status = report_.result.status;
    // Fields come from this poll's probe, so a notice sent on an offline or unreachable poll
    // carries that probe's status and reason.
    notice.reasonCode = ReasonCode(report_.result.reason);
    notice.loadMs = report_.result.loadTime;
    notice.downSeconds = downSeconds_;
    for (ChannelResult& result : fanOut_.Send(notice)) {
        report_.channelResults.push_back(std::move(result));
    }
}

void PollCycle::Retry(const std::string& address, std::initializer_list<NoticeKind> kinds) {
    // Whatever the fan-out returns for these kinds joins the report's channel results.
    for (ChannelResult& result : fanOut_.PollSeen(address, kinds)) {
        report_.channelResults.push_back(std::move(result));
    }
}

} // namespace qova
