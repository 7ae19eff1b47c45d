#include "commands.h"
#include "fleet_monitor.h"
#include "metrics_outlets.h"
#include "monitor_arguments.h"
#include "shared_history.h"
#include "terminal_surroundings.h"

#include "app/address_history.h"
#include "app/clock.h"
#include "app/instance_marker.h"
#include "app/paths.h"
#include "app/record_settings.h"
#include "app/settings_store.h"
#include "app/time_text.h"
#include "engine/poll_cycle.h"
#include "engine/probe.h"
#include "logs/log_writer.h"
#include "mail/outcome_text.h"
#include "mail/smtp_mailer.h"
#include "net/deadline.h"
#include "notify/webhook.h"
#include "stats/load_chart.h"
#include "stats/statistics_view.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qova::cli {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// Printed to stdout for --help; bad-usage messages add it on stderr with exit 3.
constexpr const char* kUsage =
    "usage: qova-cli monitor [URL...] [--sites FILE] [--interval N[s|m]] [--count N]\n"
    "                        [--metrics [HOST:]PORT] [--textfile FILE]\n"
    "\n"
    "Polls a web address until stopped, with the store, address history, logs and\n"
    "mail settings of the desktop program: every poll probes the address, writes\n"
    "the access and error logs, mails alerts, slow-response warnings and recovery\n"
    "notices, keeps the address's best and worst times, and prints one line.\n"
    "\n"
    "  URL            the address to poll; without it, the address history entry of\n"
    "                 this instance (the first, or the next one for each monitor\n"
    "                 already running), else the last address typed (\"LastURL\")\n"
    "  --interval N   minutes between polls (default: the stored \"Interval\", 15);\n"
    "                 'Ns' for seconds, to watch a site closely\n"
    "  --count N      stop after N polls (of each site)\n"
    "  --sites FILE   also poll every address in FILE, one per line (blank lines and\n"
    "                 lines starting with # say nothing); SIGHUP reads it again:\n"
    "                 new sites start, removed ones stop, the others go on as they were\n"
    "  --metrics [HOST:]PORT  serve the sites' figures for Prometheus at\n"
    "                 http://HOST:PORT/metrics (HOST defaults to 127.0.0.1)\n"
    "  --textfile FILE  write the same figures to FILE after the polls, replacing it whole\n"
    "\n"
    "With several addresses (or --sites) each site has its own schedule, episode,\n"
    "statistics and mail, and their first polls are spread over one interval; they\n"
    "share the logs and the mail settings, and a site that hangs delays no other.\n"
    "Mail goes through the server set with 'qova-cli config set SMTP HOST'.\n"
    "Ctrl-C or SIGTERM stops it (so does SIGHUP, without --sites): a probe in progress\n"
    "ends at once, a mail in progress is finished, the history is stored. Under\n"
    "systemd the lines carry no time stamp of their own. Exit status 0, or 3 for bad\n"
    "usage.\n";

// Raised by SIGINT, SIGTERM and SIGHUP; the probe and the wait between polls watch it.
net::CancelSignal* g_stop = nullptr;
// With a sites file SIGHUP reads it again instead: an eventfd the main loop watches.
int g_reload = -1;

// The null check covers a signal that comes after RunMonitor has cleared g_stop on its way out.
void OnStopSignal(int) {
    if (g_stop) {
        g_stop->Raise();
    }
}

// Adds one to the eventfd counter, so several SIGHUPs that come before the main loop reads it
// merge into one reload; a failed write is ignored.
void OnReloadSignal(int) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(g_reload, &one, sizeof one);
    (void)ignored;
}

// hangUpReloads makes SIGHUP reread the sites file; otherwise SIGHUP stops the monitor like SIGINT
// and SIGTERM, unless it was inherited as ignored.
void InstallSignals(bool hangUpReloads) {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    // A second Ctrl-C ends the program at once, should a mail hang at its limits.
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    // The terminal closing stops it as cleanly, unless it was started to outlive
    // the terminal (nohup leaves SIGHUP ignored).
    struct sigaction hangUp {};
    // The reload handler has no SA_RESETHAND, so every SIGHUP rereads the file, not just the
    // first.
    if (hangUpReloads) {
        struct sigaction reload {};
        reload.sa_handler = OnReloadSignal;
        sigemptyset(&reload.sa_mask);
        ::sigaction(SIGHUP, &reload, nullptr);
    } else if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
        ::sigaction(SIGHUP, &stop, nullptr);
    }
    // A peer that hangs up while we write must fail that write, and so must a
    // log write past the file-size limit: neither may end the monitor.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Waits until the timer is due or a stop signal comes, without waking up in
// between. False when stopped.
bool WaitUntil(Steady::time_point due, const net::CancelSignal& stop) {
    // The stop flag is checked before every wait, so a signal taken during poll, which fails with
    // EINTR, is seen on the next pass.
    for (;;) {
        if (stop.Raised()) {
            return false;
        }
        // Rounding up keeps the loop from waking early and spinning, e.g. 0.4 ms left waits 1 ms,
        // not 0.
        auto left = std::chrono::ceil<milliseconds>(due - Steady::now());
        if (left.count() <= 0) {
            return true;
        }
        pollfd fd{stop.Fd(), POLLIN, 0};
        // poll returns as soon as the stop descriptor becomes readable; the timeout is clamped to
        // the int range of poll, about 24.8 days, and a longer wait just loops again.
        int n = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), INT32_MAX)));
        // Any poll error other than EINTR ends the wait as if stopped.
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

std::string Printable(const std::string& text) {
    return OneLineText(text);
}

} // namespace

// systemd sets these variables for its services, and its journal stamps each line itself.
bool UnderServiceManager() {
    return std::getenv("INVOCATION_ID") != nullptr || std::getenv("JOURNAL_STREAM") != nullptr;
}

// One line per poll: the stamp, what went to the logs, and the mail.
std::string PollLine(const PollReport& report, KeptOutcomes& mail, size_t waitingLogLines) {
    // Static, so the environment is read once per process.
    static const bool stamped = !UnderServiceManager();
    std::string line = stamped ? LogStamp(std::time(nullptr)) : "";
    std::string previous;
    bool first = true;
    for (const auto& entry : report.logEntries) {
        // Only adjacent duplicates are dropped.
        if (entry.first == previous) {
            continue; // a slow answer goes to both logs
        }
        previous = entry.first;
        line += (first ? "" : "; ") + entry.first;
        first = false;
    }
    for (const NoticeAttempt& notice : report.notices) {
        line += "; \"" + Printable(notice.subject) + "\" ";
        // A notice that was not mailed consumes no mail outcome.
        if (!notice.mailed) {
            line += "recorded, not mailed (no mail server set)";
            continue;
        }
        // Each mailed notice takes the next outcome that KeptOutcomes gathered during this poll,
        // in order; when none is left, a default MailOutcome is used.
        MailOutcome outcome;
        if (!mail.outcomes.empty()) {
            outcome = mail.outcomes.front();
            mail.outcomes.pop_front();
        }
        std::string to = Printable(notice.recipient);
        // After a send, the addresses the server accepted replace the configured recipient when
        // the outcome lists any.
        if (notice.sent && !outcome.accepted.empty()) {
            to.clear();
            for (const std::string& address : outcome.accepted) {
                to += (to.empty() ? "" : ", ") + Printable(address);
            }
        }
        if (notice.sent) {
            line += to.empty() ? "mailed" : "mailed to " + to;
        } else {
            line +=
                (to.empty() ? "not mailed: " : "not mailed to " + to + ": ") + FailureText(outcome);
        }
        // Refused recipients are shown after a send that went through, or after a failure with
        // more than one refusal.
        if (std::string refused = RefusedText(outcome);
            !refused.empty() && (notice.sent || outcome.refused.size() > 1)) {
            line += "; refused: " + refused;
        }
    }
    // Outcomes left unmatched are dropped, so the next poll starts with an empty list.
    mail.outcomes.clear();
    for (const ChannelResult& result : report.channelResults) {
        line += "; " + result.channel + " " + NoticeKindName(result.kind) + " " +
                (result.delivered ? "delivered" : "not delivered");
        if (!result.delivered && !result.detail.empty()) {
            line += ": " + Printable(result.detail);
        }
    }
    // Log lines still held in memory are counted here, because writing the log file failed.
    if (waitingLogLines > 0) {
        line += "; " + std::to_string(waitingLogLines) +
                " log entries waiting: the log file cannot be written";
    }
    return line;
}

namespace {

using Arguments = MonitorArguments;

// "N" or "Nm" minutes (1 to 35791), "Ns" seconds (1 to 35791 minutes' worth).
bool ParseInterval(const char* text, Arguments& args) {
    // Examples: "90s" gives 90000 ms in args.seconds; "15" or "15m" gives 15 in args.minutes. For
    // seconds the limit is kMaxIntervalMinutes times 60.
    std::string value = text;
    char unit = 'm';
    if (!value.empty() && (value.back() == 's' || value.back() == 'm')) {
        unit = value.back();
        value.pop_back();
    }
    // At most 10 digits, so stoll cannot overflow.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 10) {
        return false;
    }
    long long n = std::stoll(value);
    long long limit = PollCycle::kMaxIntervalMinutes * (unit == 's' ? 60LL : 1LL);
    if (n < 1 || n > limit) {
        return false;
    }
    if (unit == 's') {
        args.seconds = milliseconds(n * 1000);
    } else {
        args.minutes = static_cast<int>(n);
    }
    return true;
}

bool ParseCount(const char* text, long long& count) {
    std::string value = text;
    // At most 12 digits, so stoll cannot overflow; 0 is refused by the check below.
    if (value.empty() || value.size() > 12 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    count = std::stoll(value);
    return count >= 1;
}

// 0 when parsed, else the exit status.
int ParseArguments(int argc, char** argv, Arguments& args, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // --help anywhere ends parsing at once with status 0, ignoring any later argument.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            help = true;
            return 0;
        }
        if (std::strcmp(arg, "--interval") == 0) {
            if (i + 1 >= argc || !ParseInterval(argv[++i], args)) {
                std::fputs("qova-cli monitor: --interval takes N minutes (1 to 35791), or Ns "
                           "seconds\n",
                           stderr);
                return 3;
            }
        } else if (std::strcmp(arg, "--count") == 0) {
            if (i + 1 >= argc || !ParseCount(argv[++i], args.count)) {
                std::fputs("qova-cli monitor: --count takes a whole number of polls, 1 or more\n",
                           stderr);
                return 3;
            }
        } else if (std::strcmp(arg, "--sites") == 0 || std::strcmp(arg, "--metrics") == 0 ||
                   std::strcmp(arg, "--textfile") == 0) {
            // The option needs a following value, and the value must not be empty.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "qova-cli monitor: %s needs a value\n\n%s", arg, kUsage);
                return 3;
            }
            // The third character tells the three options apart: 's' for --sites, 'm' for
            // --metrics, anything else (here 't') for --textfile.
            std::string& value = arg[2] == 's'   ? args.sitesFile
                                 : arg[2] == 'm' ? args.metricsListen
                                                 : args.textfile;
            value = argv[++i];
        } else if (arg[0] != '-') {
            // The address is trimmed first, so one made only of blanks is refused.
            args.addresses.push_back(TrimAddress(arg));
            if (args.addresses.back().empty()) {
                std::fprintf(stderr, "qova-cli monitor: the address is blank\n\n%s", kUsage);
                return 3;
            }
        } else {
            std::fprintf(stderr, "qova-cli monitor: unexpected argument '%s'\n\n%s", arg, kUsage);
            return 3;
        }
    }
    return 0;
}

// A seconds override is shown in seconds; otherwise the full interval in minutes, e.g. 900000 ms
// shows as "15 min".
std::string IntervalText(const Arguments& args, const PollCycle& cycle) {
    if (args.seconds) {
        return std::to_string(args.seconds->count() / 1000) + " s";
    }
    return std::to_string(cycle.FullInterval().count() / 60000) + " min";
}

} // namespace

int RunMonitor(int argc, char** argv) {
    Arguments args;
    bool help = false;
    // Help returns status 0 after printing the usage to stdout; an error status returns without
    // printing more, since ParseArguments has already said why.
    if (int status = ParseArguments(argc, argv, args, help); status != 0 || help) {
        if (help) {
            std::fputs(kUsage, stdout);
        }
        return status;
    }
    net::CancelSignal stop;
    g_stop = &stop;
    // The eventfd is created only for a fleet, and passed on only when there is a sites file;
    // without one RunFleet gets -1 and SIGHUP stops the monitor.
    if (args.Fleet()) {
        g_reload = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        InstallSignals(!args.sitesFile.empty());
        int status = RunFleet(args, stop, args.sitesFile.empty() ? -1 : g_reload);
        g_stop = nullptr;
        return status;
    }
    InstallSignals(false);
    // Only the first address is used on this path.
    const std::string requested = args.addresses.empty() ? "" : args.addresses.front();

    SettingsStore store(SettingsStore::DefaultPath());
    WatchStoreDamage(store);
    InstanceMarker marker(store, InstanceMarker::DefaultFolder(store));
    MonitorRecord record;
    LoadRecordSettings(record, store, DefaultLogFolder());
    // A terminal has no modal email setup; the missing server is said once below.
    record.setupPromptPending = false;
    // --interval given in minutes overrides the stored interval in the record used by this run.
    if (args.minutes) {
        record.interval = *args.minutes;
    }

    SystemClock clock;
    FixedAddress address;
    NoList list;
    NoChart chart;
    NoTray tray;
    NoTitle title;
    NoView view;
    DueTime timer;
    NoPrompt prompt;
    HttpSiteProbe probe;
    // A mail in progress is not cut short by Ctrl-C: an alert is worth its
    // few seconds, and the mail client's own time limits bound them.
    SmtpMailer smtp([&store] { return ReadSmtpSettings(store); });
    KeptOutcomes mailer(smtp);
    LogWriter log(record, clock);
    PollOptions options;
    options.showProgress = false;
    options.cancel = &stop;
    options.intervalOverride = args.seconds;
    ProcRouteSource routes;
    options.routes = &routes;
    // The cycle holds references to the locals above; they are declared before it, so they outlive
    // it.
    PollCycle cycle(
        record,
        {address, list, chart, tray, title, view, timer, prompt, clock, probe, mailer, log, store},
        options);
    // Desktop notifications are the desktop program's; a terminal has the webhook.
    WebhookNotifier webhook(
        [&record] {
            return WebhookSettings{record.webhookUrl, record.webhookFormat};
        },
        WebhookLimits{}, &stop);
    cycle.AddNotifier(webhook);

    // The history is written after the logs; its trouble is said once, not at every poll.
    SharedHistory history(
        store, [](const std::string& message) { std::printf("%s\n", Printable(message).c_str()); });
    cycle.AddObserver(history);

    // The address history is loaded before the address is chosen, so StartSelection sees the
    // stored entries.
    cycle.history().Load(store);
    if (!requested.empty()) {
        address.text = requested;
        // A typed address is also recorded in the store's address history.
        AddressHistory::AddressEdited(store, requested);
    } else if (auto entry = cycle.history().StartSelection(marker.NumOpen())) {
        address.text = record.addressHistory[static_cast<size_t>(*entry)];
    } else {
        address.text = TrimAddress(record.addressText);
    }
    if (address.text.empty()) {
        std::fputs("qova-cli monitor: no address to poll: give one, e.g.\n"
                   "  qova-cli monitor https://example.com/\n",
                   stderr);
        // Every early return after the marker exists calls Leave on it first.
        marker.Leave();
        return 3;
    }
    cycle.statistics().StartUp(address.text);

    // The shared history goes to the registry only when metrics are asked for.
    MetricsRegistry metrics(args.ShowsMetrics() ? &history : nullptr);
    MetricsObserver metricsFeed(metrics);
    cycle.AddObserver(metricsFeed);
    MetricsOutlets outlets(metrics);
    if (std::string error; !outlets.Open(args.metricsListen, args.textfile, error)) {
        std::fprintf(stderr, "qova-cli monitor: %s\n", error.c_str());
        marker.Leave();
        return 3;
    }

    std::printf("Monitoring %s every %s. Access log: %s  Error log: %s\n",
                Printable(ShownAddress(address.text)).c_str(), IntervalText(args, cycle).c_str(),
                Printable(record.accessLogPath).c_str(), Printable(record.errorLogPath).c_str());
    if (!args.metricsListen.empty()) {
        std::printf("Metrics at %s\n", Printable(outlets.server().Url()).c_str());
    }
    if (record.smtpServer.empty()) {
        std::puts("No mail server is set: alerts and recoveries are recorded but not mailed.\n"
                  "Set one with: qova-cli config set SMTP HOST (then SMTPAlert, SMTPRecovery "
                  "and SMTPEmail).");
    }
    std::fflush(stdout);

    cycle.Start();
    long long polls = 0;
    // The loop ends when the timer has no due time or a stop signal comes during the wait.
    while (timer.due && WaitUntil(*timer.due, stop)) {
        // The mail, probe and alerting settings as stored now, as the desktop
        // reads them: a `config set` made while this runs counts at this poll.
        LoadMailSettings(record, store);
        cycle.PollSite();
        const PollReport& report = cycle.LastPoll();
        // Only a poll that probed prints a line and updates the metrics outlets.
        if (report.probed) {
            std::printf("%s\n", PollLine(report, mailer, log.PendingLogLines().size()).c_str());
            std::fflush(stdout);
            outlets.PollFinished();
        }
        // Every pass through the loop counts toward --count, whether it probed or not; polls is
        // only incremented when a count was given.
        if (stop.Raised() || (args.count > 0 && ++polls >= args.count)) {
            break;
        }
    }

    // On the way out the outlets close, the address history is stored and the marker is left; then
    // g_stop is cleared so a late signal does nothing.
    outlets.Close();
    cycle.history().Store(store);
    marker.Leave();
    g_stop = nullptr;
    return 0;
}

} // namespace qova::cli
