/*
 * Keeps the latest probe figures for each monitored address and renders them as a Prometheus-style
 * text page. Record folds each probed poll into that address's SiteMetrics under lock_, after
 * looking up the uptime ratios without the lock. Forget drops an address and frees its target
 * name. Render writes each family's HELP and TYPE lines followed by one sample per site, in sites_
 * order. targets_ maps each password-masked target to the first address that claimed it, so two
 * addresses never share a target on the page.
 */
#include "metrics/metrics_registry.h"

#include "metrics/exposition_text.h"

#include <initializer_list>
#include <utility>

namespace qova {
namespace {

using Label = std::pair<const char*, std::string_view>;

// Fixes the order of the verdict label values in qova_polls_total; polls is indexed by each
// verdict's enum value.
constexpr std::array<Verdict, 5> kVerdicts{Verdict::Good, Verdict::Slow, Verdict::Unexpected,
                                           Verdict::Unreachable, Verdict::Offline};

std::chrono::seconds Span(UptimeWindow window) {
    using std::chrono::hours;
    switch (window) {
    case UptimeWindow::Day:
        return hours(24);
    case UptimeWindow::Week:
        return hours(24 * 7);
    case UptimeWindow::Month:
        // A month is taken as 30 days.
        return hours(24 * 30);
    }
    // Reached only for a value outside the enum, and falls back to one day.
    return hours(24);
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Sample(std::string& out, const char* name, const SiteMetrics& site,
            std::initializer_list<Label> labels, double value) {
    // Every sample carries the target label first; any extra labels follow in the order given.
    out.append(name).append("{target=\"");
    AppendLabelValue(out, site.target);
    out += '"';
    for (const Label& label : labels) {
        out.append(",").append(label.first).append("=\"");
        AppendLabelValue(out, label.second);
        out += '"';
    }
    out += "} ";
    AppendNumber(out, value);
    out += '\n';
}

struct PhaseSpans {
    const char* name;
    double seconds;
};

// Each phase's own length, as the names of blackbox-style dashboards mean it;
// the probe reports the moments each phase ended, counted from the start.
std::array<PhaseSpans, 5> Phases(const ProbePhases& p) {
    // A span that would be zero or negative, such as one ending at a phase that reported 0, counts
    // as 0.
    auto span = [](double from, double to) { return to > from ? (to - from) / 1000.0 : 0.0; };
    // Without TLS, processing starts at the connection rather than at the handshake. E.g.
    // namelookup 20, connect 50, appconnect 0, starttransfer 150 and total 200 ms give resolve
    // 0.02, connect 0.03, tls 0, processing 0.1 and transfer 0.05 s.
    const double connected = p.appconnectMs > 0 ? p.appconnectMs : p.connectMs;
    return {{{"resolve", p.namelookupMs / 1000.0},
             {"connect", span(p.namelookupMs, p.connectMs)},
             {"tls", p.appconnectMs > 0 ? span(p.connectMs, p.appconnectMs) : 0.0},
             {"processing", span(connected, p.starttransferMs)},
             {"transfer", span(p.starttransferMs, p.totalMs)}}};
}

} // namespace

void MetricsRegistry::Record(const PollReport& report) {
    // A poll that did not probe leaves the metrics as they were.
    if (!report.probed) {
        return;
    }
    // The history is read before taking the lock, so a scrape never waits for it.
    std::array<std::optional<double>, kUptimeWindows.size()> uptime;
    if (uptime_) {
        for (size_t i = 0; i < kUptimeWindows.size(); ++i) {
            // One query per window. Without an uptime source the ratios stay empty and the uptime
            // family is not rendered.
            uptime[i] = uptime_->Uptime(report.address, Span(kUptimeWindows[i]));
        }
    }
    std::string target = MaskPassword(report.address);
    std::lock_guard<std::mutex> hold(lock_);
    // Two addresses that differ only in their password would show as one
    // target, and a page with a series twice is refused whole by a scraper:
    // the first address keeps the target.
    auto [owner, added] = targets_.emplace(std::move(target), report.address);
    // A later address whose masked form is already taken is dropped without a word. The same
    // address arriving again passes, because the stored address matches it.
    if (!added && owner->second != report.address) {
        return;
    }
    // The entry is created on the first Record for an address.
    SiteMetrics& site = sites_[report.address];
    site.Record(report);
    // The uptime read before the lock replaces the site's previous ratios, even when the new ones
    // are empty.
    site.uptime = uptime;
}

void MetricsRegistry::Forget(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto found = sites_.find(address); found != sites_.end()) {
        // Frees the masked name so that another address may take it; an address never recorded
        // changes nothing.
        targets_.erase(found->second.target);
        sites_.erase(found);
    }
}

std::string MetricsRegistry::Render() const {
    std::string out;
    std::lock_guard<std::mutex> hold(lock_);
    // Reserves the last page's size plus an eighth, so a page about as big as the last one needs
    // no regrowth.
    out.reserve(lastSize_ + lastSize_ / 8);
    // sites_ is walked once per family, so each family's samples sit together after its HELP and
    // TYPE lines.
    auto each = [&](auto&& write) {
        for (const auto& [address, site] : sites_) {
            write(site);
        }
    };

    Family(out, "probe_success", "gauge",
           "Whether the last poll found the site up (1) or not (0).");
    each([&](const SiteMetrics& s) { Sample(out, "probe_success", s, {}, s.success ? 1 : 0); });
    Family(out, "probe_http_status_code", "gauge",
           "The status code of the last answer; 0 when there was none.");
    each([&](const SiteMetrics& s) { Sample(out, "probe_http_status_code", s, {}, s.statusCode); });
    Family(out, "probe_duration_seconds", "gauge", "How long the last probe took, in seconds.");
    each([&](const SiteMetrics& s) {
        Sample(out, "probe_duration_seconds", s, {}, s.durationSeconds);
    });
    Family(out, "probe_http_duration_seconds", "gauge",
           "How long each phase of the last probe took, in seconds.");
    each([&](const SiteMetrics& s) {
        // A site without phase timings gets no phase samples.
        if (s.phases) {
            for (const PhaseSpans& phase : Phases(*s.phases)) {
                Sample(out, "probe_http_duration_seconds", s, {{"phase", phase.name}},
                       phase.seconds);
            }
        }
    });
    Family(out, "probe_ssl_earliest_cert_expiry", "gauge",
           "When the site's certificate ends, in Unix time.");
    each([&](const SiteMetrics& s) {
        if (s.certificateExpiry) {
            Sample(out, "probe_ssl_earliest_cert_expiry", s, {},
                   static_cast<double>(*s.certificateExpiry));
        }
    });
    Family(out, "probe_ip_protocol", "gauge", "The IP version the last probe reached the site by.");
    each([&](const SiteMetrics& s) {
        // 0 stands for a protocol that is not known, so no sample is written.
        if (s.ipProtocol != 0) {
            Sample(out, "probe_ip_protocol", s, {}, s.ipProtocol);
        }
    });
    Family(out, "qova_polls_total", "counter", "Polls since the monitor started, by verdict.");
    each([&](const SiteMetrics& s) {
        // Every verdict gets a sample, zero counts included.
        for (Verdict verdict : kVerdicts) {
            Sample(out, "qova_polls_total", s, {{"verdict", VerdictName(verdict)}},
                   static_cast<double>(s.polls[static_cast<size_t>(verdict)]));
        }
    });
    Family(out, "qova_incident_open", "gauge",
           "Whether the site is down or answering wrongly since its last good answer.");
    each([&](const SiteMetrics& s) {
        Sample(out, "qova_incident_open", s, {}, s.incidentOpen ? 1 : 0);
    });
    // The whole family is left out without an uptime source; inside it, a window with no ratio is
    // skipped.
    if (uptime_) {
        Family(out, "qova_uptime_ratio", "gauge",
               "The share of polls that found the site up, over the window.");
        each([&](const SiteMetrics& s) {
            for (size_t i = 0; i < kUptimeWindows.size(); ++i) {
                if (s.uptime[i]) {
                    Sample(out, "qova_uptime_ratio", s,
                           {{"window", UptimeWindowName(kUptimeWindows[i])}}, *s.uptime[i]);
                }
            }
        });
    }
    Family(out, "qova_last_poll_timestamp_seconds", "gauge",
           "When the site was last polled, in Unix time.");
    each([&](const SiteMetrics& s) {
        Sample(out, "qova_last_poll_timestamp_seconds", s, {}, s.lastPollSeconds);
    });
    Family(out, "qova_notices_total", "counter",
           "Notices decided on since the monitor started, by kind, channel and result.");
    each([&](const SiteMetrics& s) {
        for (const auto& [key, count] : s.notices) {
            Sample(out, "qova_notices_total", s,
                   {{"kind", key.kind}, {"channel", key.channel}, {"result", key.result}},
                   static_cast<double>(count));
        }
    });
    // Remembered for the next reserve. lastSize_ is changed inside a const method, while the same
    // lock is held.
    lastSize_ = out.size();
    return out;
}

} // namespace qova
