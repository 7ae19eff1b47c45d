#pragma once

#include "engine/poll_cycle.h"
#include "engine/probe.h"
#include "mail/smtp_mailer.h"
#include "metrics/metrics_registry.h"
#include "notify/webhook.h"
#include "terminal_surroundings.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qova {
class LogWriter;
}

namespace qova::cli {

// What the sites of one process share: the store, the clock, the logs, the
// probe, the mail settings, the metrics and the way out.
struct FleetShared {
    SettingsStore& store;
    Clock& clock;
    LogWriter& log;
    SiteProbe& probe;
    const MonitorRecord& settings; // as read at the start: interval, mail, logs
    MetricsRegistry& metrics;
    const net::CancelSignal& stop;
    std::optional<std::chrono::milliseconds> intervalOverride;
    long long count = 0; // polls per site; 0 until stopped
    // Prints one line whole, whichever thread it comes from.
    std::function<void(const std::string&)> print;
    std::function<void()> pollFinished;
    PollObserver* history = nullptr; // every poll of every site is kept there
};

// One site of many: its own poll cycle, timer, episode, statistics and mail
// outcomes over the shared surroundings. Polled by one thread at a time.
class SiteMonitor {
  public:
    using Steady = std::chrono::steady_clock;

    SiteMonitor(const std::string& address, FleetShared& shared);

    // One poll; when the next one is due, or nothing once this site is done.
    std::optional<Steady::time_point> Poll();
    // Removed from the sites: a poll in progress still finishes, but is not shown.
    void Retire() { retired_ = true; }

    const std::string& Address() const { return address_.text; }
    std::chrono::milliseconds Interval() const { return cycle_.FullInterval(); }
    PollCycle& cycle() { return cycle_; }

  private:
    // Counts the poll into the metrics unless the site has been removed meanwhile.
    class MetricsFeed final : public PollObserver {
      public:
        explicit MetricsFeed(SiteMonitor& site) : site_(site) {}
        void PollRecorded(const PollReport& report) override;

      private:
        SiteMonitor& site_;
    };

    FleetShared& shared_;
    MonitorRecord record_;
    FixedAddress address_;
    NoList list_;
    NoChart chart_;
    NoTray tray_;
    NoTitle title_;
    NoView view_;
    DueTime timer_;
    NoPrompt prompt_;
    SmtpMailer smtp_;
    KeptOutcomes mailer_;
    PollCycle cycle_;
    WebhookNotifier webhook_; // its own retry state, as the site's own mail has
    MetricsFeed metricsFeed_{*this};
    long long polls_ = 0;
    std::atomic<bool> retired_{false};
};

} // namespace qova::cli
