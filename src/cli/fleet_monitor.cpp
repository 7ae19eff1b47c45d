/*
 * Runs the monitor for many sites. It reads the addresses from the command line and an optional
 * sites file, builds the services the sites share (settings, logs, probe, one history, metrics
 * outlets), and has a Fleet schedule one SiteMonitor per address on a PollPool. Fleet maps each
 * address to its monitor and pool job, and Apply brings that map in line with a new list. RunFleet
 * then waits on the stop descriptor and an optional reload descriptor, re-reading the sites on
 * each reload. It ends on stop, on a poll error other than EINTR, or, with a count, once no job is
 * active.
 */
#include "fleet_monitor.h"

#include "app/clock.h"
#include "app/paths.h"
#include "app/record_settings.h"
#include "app/settings_store.h"
#include "app/site_list.h"
#include "commands.h"
#include "engine/poll_pool.h"
#include "logs/log_writer.h"
#include "metrics_outlets.h"
#include "net/deadline.h"
#include "shared_history.h"
#include "site_monitor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace qova::cli {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// Enough threads that a few hung sites, each holding one until its probe's time
// limit, leave the others on time; few enough to cost little.
constexpr std::size_t kMaxPollThreads = 32;
// New sites start their first poll this long after Apply runs.
constexpr milliseconds kFirstPoll{100};

std::string Printable(const std::string& text) {
    return OneLineText(text);
}

class Fleet {
  public:
    Fleet(FleetShared& shared, std::size_t threads) : shared_(shared), pool_(threads) {}

    // Starts the sites not running yet and stops those no longer listed; the
    // new ones are spread over one interval so that they never fire together.
    void Apply(const std::vector<std::string>& addresses, int& added, int& removed) {
        // Used as a set of wanted addresses, so duplicates collapse.
        std::map<std::string, bool> wanted;
        for (const std::string& address : addresses) {
            wanted[address] = true;
        }
        added = removed = 0;
        for (auto it = running_.begin(); it != running_.end();) {
            if (wanted.count(it->first) != 0) {
                ++it;
                continue;
            }
            // A site is retired and its job removed before its metrics are forgotten and its entry
            // erased.
            it->second.site->Retire();
            pool_.Remove(it->second.job);
            shared_.metrics.Forget(it->first);
            it = running_.erase(it);
            ++removed;
        }
        std::vector<std::string> fresh;
        for (const std::string& address : addresses) {
            if (running_.count(address) == 0) {
                fresh.push_back(address);
            }
        }
        const Steady::time_point start = Steady::now() + kFirstPoll;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            auto site = std::make_shared<SiteMonitor>(fresh[i], shared_);
            // Staggers new sites evenly across one interval: four new sites with a 60 s interval
            // start at +0, +15, +30 and +45 s after start.
            auto offset =
                site->Interval() * static_cast<long long>(i) / static_cast<long long>(fresh.size());
            // The job holds its own shared_ptr, so the monitor outlives its map entry for as long
            // as the pool keeps the job.
            PollPool::JobId job = pool_.Add(start + offset, [site] { return site->Poll(); });
            running_[fresh[i]] = Running{site, job};
            ++added;
        }
    }

    std::size_t Sites() const { return running_.size(); }
    // True when the pool has no active jobs; it is tested only when a count limits the polls.
    bool Done() const { return pool_.Active() == 0; }
    void Stop() { pool_.Stop(); }

  private:
    struct Running {
        std::shared_ptr<SiteMonitor> site;
        PollPool::JobId job = 0;
    };

    FleetShared& shared_;
    PollPool pool_;
    std::map<std::string, Running> running_;
};

// The command line's addresses, then the file's. False when the file cannot be read.
bool ReadSites(const MonitorArguments& args, std::vector<std::string>& addresses) {
    addresses = args.addresses;
    if (args.sitesFile.empty()) {
        return true;
    }
    SiteList list;
    if (!ReadSiteList(args.sitesFile, list)) {
        std::fprintf(stderr, "qova-cli monitor: cannot read the sites file %s\n",
                     Printable(args.sitesFile).c_str());
        return false;
    }
    for (const SiteListProblem& problem : list.problems) {
        std::fprintf(stderr, "qova-cli monitor: %s line %d: %s; left out\n",
                     Printable(args.sitesFile).c_str(), problem.line, problem.text.c_str());
    }
    for (std::string& address : list.addresses) {
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
    }
    std::fflush(stderr);
    return true;
}

// Reads up to eight bytes from the reload descriptor so that the reload it signalled is consumed;
// the result is ignored.
void Drain(int fd) {
    std::uint64_t count;
    ssize_t ignored = ::read(fd, &count, sizeof count);
    (void)ignored;
}

} // namespace

// Returns 3 when the sites file cannot be read or the metrics outlets cannot open, and 0
// otherwise.
int RunFleet(const MonitorArguments& args, const net::CancelSignal& stop, int reloadFd) {
    std::vector<std::string> addresses;
    if (!ReadSites(args, addresses)) {
        return 3;
    }

    SettingsStore store(SettingsStore::DefaultPath());
    WatchStoreDamage(store);
    MonitorRecord settings;
    LoadRecordSettings(settings, store, DefaultLogFolder());
    settings.setupPromptPending = false;
    // --minutes replaces the stored poll interval.
    if (args.minutes) {
        settings.interval = *args.minutes;
    }
    SystemClock clock;
    LogWriter log(settings, clock);
    HttpSiteProbe probe;
    // Every site's polls go to one history; the metrics read their uptime there.
    SharedHistory history(store, [](const std::string& message) {
        std::printf("%s\n", Printable(message).c_str());
        std::fflush(stdout);
    });
    // The metrics get the history, and so uptime, only when ShowsMetrics is true.
    MetricsRegistry metrics(args.ShowsMetrics() ? &history : nullptr);
    MetricsOutlets outlets(metrics);
    std::string error;
    if (!outlets.Open(args.metricsListen, args.textfile, error)) {
        std::fprintf(stderr, "qova-cli monitor: %s\n", error.c_str());
        return 3;
    }

    // Serializes output lines between the poll threads and this thread.
    std::mutex printing;
    FleetShared shared{store,
                       clock,
                       log,
                       probe,
                       settings,
                       metrics,
                       stop,
                       args.seconds,
                       args.count,
                       [&printing](const std::string& line) {
                           std::lock_guard<std::mutex> hold(printing);
                           std::fwrite(line.data(), 1, line.size(), stdout);
                           std::fputc('\n', stdout);
                           std::fflush(stdout);
                       },
                       [&outlets] { outlets.PollFinished(); },
                       &history};

    // Without a sites file a reload yields the same list, so no more threads than addresses are
    // needed; with one, sites may be added later, so the full 32 are started.
    const std::size_t threads =
        args.sitesFile.empty() ? std::min(addresses.size(), kMaxPollThreads) : kMaxPollThreads;
    Fleet fleet(shared, threads);
    int added = 0;
    int removed = 0;
    fleet.Apply(addresses, added, removed);

    {
        std::lock_guard<std::mutex> hold(printing);
        // Shows --seconds in whole seconds; otherwise it shows the interval clamped to the
        // PollCycle bounds.
        std::string every =
            args.seconds
                ? std::to_string(args.seconds->count() / 1000) + " s"
                : std::to_string(std::clamp(settings.interval, PollCycle::kMinIntervalMinutes,
                                            PollCycle::kMaxIntervalMinutes)) +
                      " min";
        std::printf("Monitoring %zu sites every %s. Access log: %s  Error log: %s\n", fleet.Sites(),
                    every.c_str(), Printable(settings.accessLogPath).c_str(),
                    Printable(settings.errorLogPath).c_str());
        if (!args.metricsListen.empty()) {
            std::printf("Metrics at %s\n", Printable(outlets.server().Url()).c_str());
        }
        if (settings.smtpServer.empty()) {
            std::puts("No mail server is set: alerts and recoveries are recorded but not mailed.\n"
                      "Set one with: qova-cli config set SMTP HOST (then SMTPAlert, SMTPRecovery "
                      "and SMTPEmail).");
        }
        std::fflush(stdout);
    }

    for (;;) {
        // A negative reloadFd means there is no reload source, and then only the stop entry is
        // polled.
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {reloadFd, POLLIN, 0}};
        // With a count the fleet ends by itself; look for that now and then.
        int n = ::poll(fds, reloadFd >= 0 ? 2 : 1, args.count > 0 ? 200 : -1);
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (stop.Raised() || (args.count > 0 && fleet.Done())) {
            break;
        }
        if (n > 0 && reloadFd >= 0 && (fds[1].revents & POLLIN)) {
            Drain(reloadFd);
            std::vector<std::string> fresh;
            // If the file cannot be read on reload, the sites already running are kept unchanged.
            if (!ReadSites(args, fresh)) {
                std::fprintf(stderr, "qova-cli monitor: keeping the %zu sites monitored\n",
                             fleet.Sites());
                std::fflush(stderr);
                continue;
            }
            fleet.Apply(fresh, added, removed);
            std::lock_guard<std::mutex> hold(printing);
            std::printf("Sites re-read: %d added, %d removed, %zu monitored\n", added, removed,
                        fleet.Sites());
            std::fflush(stdout);
        }
    }
    // The stop signal ends the probes at once; a mail in progress is finished.
    fleet.Stop();
    outlets.Close();
    return 0;
}

} // namespace qova::cli
