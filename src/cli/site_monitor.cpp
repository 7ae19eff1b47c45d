/*
 * Builds one site's PollCycle over surroundings that draw nothing, using the shared clock, probe,
 * log and store alongside its own mail, webhook and timer. The constructor adds the webhook as a
 * notifier, and the shared history and the metrics feed as observers. Poll runs one cycle, prints
 * its line, and returns the time the timer was last armed for. It returns nothing when stopped,
 * out of polls or not scheduled.
 */
#include "site_monitor.h"

#include "app/settings_store.h"
#include "logs/log_writer.h"
#include "mail/smtp_settings.h"
#include "net/deadline.h"

namespace qova::cli {
namespace {

PollOptions Options(const FleetShared& shared) {
    PollOptions options;
    options.showProgress = false;
    options.cancel = &shared.stop;
    options.intervalOverride = shared.intervalOverride;
    return options;
}

} // namespace

SiteMonitor::SiteMonitor(const std::string& address, FleetShared& shared)
    : shared_(shared), record_(shared.settings),
      smtp_([&store = shared.store] { return ReadSmtpSettings(store); }), mailer_(smtp_),
      cycle_(record_,
             {address_, list_, chart_, tray_, title_, view_, timer_, prompt_, shared.clock,
              shared.probe, mailer_, shared.log, shared.store},
             Options(shared)),
      webhook_(
          [this] {
              return WebhookSettings{record_.webhookUrl, record_.webhookFormat};
          },
          WebhookLimits{}, &shared.stop) {
    address_.text = address;
    record_.setupPromptPending = false;
    cycle_.statistics().StartUp(address);
    cycle_.AddNotifier(webhook_);
    if (shared.history) {
        cycle_.AddObserver(*shared.history);
    }
    cycle_.AddObserver(metricsFeed_);
}

void SiteMonitor::MetricsFeed::PollRecorded(const PollReport& report) {
    // A site retired during its poll is left out of the metrics.
    if (!site_.retired_) {
        site_.shared_.metrics.Record(report);
    }
}

std::optional<SiteMonitor::Steady::time_point> SiteMonitor::Poll() {
    cycle_.PollSite();
    const PollReport& report = cycle_.LastPoll();
    // Only real probes print a line and signal the metrics file, and a retired site prints
    // nothing.
    if (report.probed && !retired_) {
        shared_.print(PollLine(report, mailer_, shared_.log.PendingLogLines().size()));
        shared_.pollFinished();
    }
    // Short-circuiting means polls_ grows only while running and scheduled. With count 3, the
    // third call returns nothing.
    if (shared_.stop.Raised() || !timer_.due || (shared_.count > 0 && ++polls_ >= shared_.count)) {
        return std::nullopt;
    }
    return timer_.due;
}

} // namespace qova::cli
