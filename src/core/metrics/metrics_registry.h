#pragma once

#include "engine/poll_report.h"
#include "metrics/site_metrics.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qova {

// Where the uptime of an address comes from: the share of its polls over the
// last `span` that found it up, 0 to 1, or nothing when nothing is known.
class UptimeSource {
  public:
    virtual ~UptimeSource() = default;
    virtual std::optional<double> Uptime(const std::string& address, std::chrono::seconds span) = 0;
};

// The state of every monitored site, as a scrape shows it in the Prometheus
// text format. Polls record into it from any thread; a scrape renders the last
// recorded state of all sites under one short lock, so it never waits for a
// probe and costs one pass over the sites.
class MetricsRegistry {
  public:
    // Without a source, qova_uptime_ratio is left out.
    explicit MetricsRegistry(UptimeSource* uptime = nullptr) : uptime_(uptime) {}

    // Takes in a probed poll of the site report.address.
    void Record(const PollReport& report);
    // The site is no longer monitored: its series end.
    void Forget(const std::string& address);

    // The text exposition of all sites polled so far.
    std::string Render() const;

  private:
    UptimeSource* uptime_;
    mutable std::mutex lock_;
    std::map<std::string, SiteMetrics> sites_;   // by address
    std::map<std::string, std::string> targets_; // the address each target label stands for
    mutable size_t lastSize_ = 0;
};

// Feeds one poll cycle's reports into a registry.
class MetricsObserver final : public PollObserver {
  public:
    explicit MetricsObserver(MetricsRegistry& registry) : registry_(registry) {}
    void PollRecorded(const PollReport& report) override { registry_.Record(report); }

  private:
    MetricsRegistry& registry_;
};

} // namespace qova
