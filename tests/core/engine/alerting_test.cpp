// The episode rules of the poll cycle (confirmation, recovery count, offline
// polls, reminders) and the channels beside the mail, driven poll by poll.
#include "engine/poll_cycle.h"

#include "app/settings_store.h"
#include "engine/probe.h"
#include "logs/log_sink.h"
#include "mail/mailer.h"
#include "stats/load_chart.h"
#include "stats/statistics_view.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qova {
namespace {

using std::chrono::milliseconds;

// The monitored address. SiteAnswers tells the site from the reference by it, and per-site values
// such as Warned are stored under it.
constexpr const char* kSite = "http://site.test/";
// Route table text returned by Routes on an ordinary poll. An 'O' poll swaps in kNoDefaultRoute,
// which the cycle reports as "(no default route)".
constexpr const char* kDefaultRoute =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
constexpr const char* kNoDefaultRoute =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
    "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";

// One stub for six interfaces. Most calls are dropped, but chart samples, the last tray icon and
// tip, and log entries are kept for the offline test to inspect.
struct Nothing final : AddressListView, LoadChart, PollTray, WindowTitle, SetupPrompt, LogSink {
    void AppendEntry(const std::string&) override {}
    void RemoveEntry(int) override {}
    void SelectEntry(int) override {}
    void AddSample(double value, double flag) override { points.emplace_back(value, flag); }
    void SetMax(double) override {}
    void SetLabel(int, const std::string&) override {}
    void SetLabelWidth(int) override {}
    void SetLabelCount(int) override {}
    void SetLabelsOnLeft(int) override {}
    void SetLeftToRight(int) override {}
    void ClearSamples() override {}
    void Redraw() override {}
    void ChangeIconAndTip(int icon, const std::string& tip) override {
        lastIcon = icon;
        lastTip = tip;
    }
    void SetTitle(const std::string&) override {}
    void OpenEmailSetup() override {}
    void WriteLog(const std::string& entry, const std::string&) override { logs.push_back(entry); }
    std::vector<std::pair<double, double>> points;
    int lastIcon = 0;
    std::string lastTip;
    std::vector<std::string> logs;
};

struct Address final : AddressSource {
    std::string AddressText() override { return kSite; }
};

// Keeps only the network-state text, the last one the cycle set. It is empty again once a poll is
// no longer offline.
struct View final : StatisticsView {
    void SetStatisticText(int id, const std::string& text) override {
        if (id == kNetworkStateText) {
            networkLine = text;
        }
    }
    std::string networkLine;
};

// Holds the delay of the last Arm and is cleared by Stop, so a test can read the wait chosen after
// a poll.
struct Timer final : PollScheduler {
    void Arm(milliseconds delay) override { armed = delay; }
    void Stop() override { armed.reset(); }
    std::optional<milliseconds> armed;
};

// Answers the site with `site`, any other address (the reference) with `reference`.
struct SiteAnswers final : SiteProbe {
    ProbeResult Probe(const std::string& address, const ProbeOptions&) override {
        const bool site = address == kSite;
        ProbeResult result;
        result.status = site ? siteStatus : "200";
        result.loadTime = site ? siteTime : referenceTime;
        // A failed result gets an empty status and a connect-timeout reason. The reference always
        // has status 200 and fails only through referenceTime.
        if (result.Failed()) {
            result.status.clear();
            result.reason = ProbeReason::ConnectTimeout;
        }
        return result;
    }
    double siteTime = 100;
    std::string siteStatus = "200";
    double referenceTime = 50;
};

// Keeps each subject and body in order and answers with accept, so a test can have the server
// refuse.
struct Mail final : Mailer {
    bool SendMail(const std::string&, const std::string&, const std::string& subject,
                  const std::string& body) override {
        subjects.push_back(subject);
        bodies.push_back(body);
        return accept;
    }
    std::vector<std::string> subjects, bodies;
    bool accept = true;
};

struct Routes final : RouteSource {
    std::optional<std::string> Ipv4Routes() override { return v4; }
    std::optional<std::string> Ipv6Routes() override { return std::string(); }
    std::string v4 = kDefaultRoute;
};

// A channel that takes what it is told to, and remembers what it was sent.
struct TestChannel final : Notifier {
    std::string Channel() const override { return "test"; }
    bool Configured() const override { return true; }
    // Every notice is kept even when refused, so sent counts attempts, not deliveries.
    ChannelResult Send(const Notice& notice) override {
        sent.push_back(notice);
        bool ok = accept;
        return {notice.kind, "test", ok, ok ? "" : "refused"};
    }
    std::vector<Notice> sent;
    bool accept = true;
};

// The PollCycle is built on first use in Cycle. Record fields a test sets before its first poll,
// such as confirmCount, are therefore in place when the cycle is made.
struct AlertingFixture {
    AlertingFixture() {
        record.interval = 15;
        record.smtpServer = "mail.test";
        record.alertRecipient = "ops@test";
        record.recoveryRecipient = "ops@test";
        record.addressHistory = {kSite};
        record.currentAddress = kSite;
        options.showProgress = false;
        options.routes = &routes;
    }

    PollCycle& Cycle() {
        if (!cycle) {
            cycle.emplace(record, surroundings, options);
            // The test channel is added to every new cycle, also after Restart, so sent spans
            // restarts.
            cycle->AddNotifier(channel);
        }
        return *cycle;
    }
    // A new program: the store stays, everything in memory is gone.
    void Restart() {
        // Only the cycle's own in-memory state is lost; the store, the record's settings and every
        // stub keep their contents.
        cycle.reset();
        record.currentAddress.clear();
    }

    // One poll: 'F' unreachable, 'U' answers 500, 'G' answers 200, 'O' unreachable
    // with this machine off the network. Returns the mail subjects it sent.
    std::vector<std::string> Poll(char kind) {
        // 'F' and 'O' give no load time and an empty status, while 'U' gives status 500 and 'G'
        // status 200, both with a load time of 100. Only 'O' takes the default route away.
        probe.siteTime = kind == 'F' || kind == 'O' ? kNoLoadTime : 100;
        probe.siteStatus = kind == 'U' ? "500" : kind == 'G' ? "200" : "";
        routes.v4 = kind == 'O' ? kNoDefaultRoute : kDefaultRoute;
        // Subjects already sent are skipped, so only this poll's mail is returned.
        size_t before = mailer.subjects.size();
        Cycle().PollSite();
        return {mailer.subjects.begin() + static_cast<long>(before), mailer.subjects.end()};
    }

    test::TempDir dir;
    SettingsStore store{dir.File("settings.db")};
    MonitorRecord record;
    Address address;
    Nothing nothing;
    View view;
    Timer timer;
    test::ManualClock clock{1'800'000'000};
    SiteAnswers probe;
    Mail mailer;
    Routes routes;
    TestChannel channel;
    PollSurroundings surroundings{address, nothing, nothing, nothing, nothing, view, timer,
                                  nothing, clock,   probe,   mailer,  nothing, store};
    PollOptions options;
    std::optional<PollCycle> cycle;
};

// One letter per poll of what was mailed: '-' nothing, 'A' alert, 'R' recovery;
// '|' restarts the program.
std::string RunPolls(AlertingFixture& f, const std::string& polls) {
    // A poll shows the first letter of its first subject, so a reminder, "Still down - …", would
    // show as 'S'.
    std::string sent;
    for (char poll : polls) {
        if (poll == '|') {
            f.Restart();
            sent += '|';
            continue;
        }
        std::vector<std::string> subjects = f.Poll(poll);
        sent += subjects.empty() ? '-' : subjects.front()[0];
    }
    return sent;
}

// Worked example: with confirm 3 and recover 3, "FFFGGGG" mails at the third failure and at the
// third good poll, giving "--A--R-". The seventh poll sends nothing because the episode is closed.
// Each case also checks that the test channel got the same alerts and recoveries in the same
// order.
TEST(EpisodeRules, PollSequencesSendTheirNotices) {
    struct Case {
        const char* name;
        int confirm;
        int recover;
        const char* polls;
        const char* mailed;
    };
    const Case cases[] = {
        {"defaults: first failure alerts, first 200 recovers", 1, 1, "FFFG", "A--R"},
        {"two failures never confirm three", 3, 1, "FFGFFG", "------"},
        {"the third failure in a row alerts", 3, 1, "FFFFG", "--A-R"},
        {"a wrong answer and no answer are one kind of failure", 2, 1, "UFG", "-AR"},
        {"recovery waits for three good polls", 3, 3, "FFFGGGG", "--A--R-"},
        {"a failure breaks the run of good polls", 1, 3, "FGGFGGG", "A-----R"},
        {"a flapping site never confirms", 3, 3, "FGFGFGFG", "--------"},
        {"a restart starts confirmation over", 3, 1, "FF|FFFG", "--|--AR"},
        {"a restart keeps the open episode", 1, 3, "FF|FGGG", "A-|---R"},
        {"offline polls send nothing and keep the episode", 1, 1, "OOFOOG", "--A--R"},
        {"offline polls neither count nor break confirmation", 3, 1, "FFOF", "---A"},
    };
    for (const Case& c : cases) {
        AlertingFixture f;
        f.record.confirmCount = c.confirm;
        f.record.recoverCount = c.recover;
        EXPECT_EQ(RunPolls(f, c.polls), c.mailed) << c.name;
        // Every channel sees exactly what the mail saw.
        std::string seen;
        for (const Notice& n : f.channel.sent) {
            seen += n.kind == NoticeKind::Alert ? 'A' : 'R';
        }
        // Only the A and R letters are kept, dropping '-' and '|'.
        std::string mailed;
        for (char m : std::string(c.mailed)) {
            if (m == 'A' || m == 'R') {
                mailed += m;
            }
        }
        EXPECT_EQ(seen, mailed) << c.name;
    }
}

// While a failure awaits confirmation or a recovery awaits its count, the next poll comes after
// recheckSeconds, 20000 ms here. A good poll with no episode, the confirming failure and the
// recovering poll all go back to the full wait.
TEST(EpisodeRules, UnconfirmedFailureAndRecoveryAreRecheckedSoon) {
    AlertingFixture f;
    f.record.confirmCount = 3;
    f.record.recoverCount = 2;
    f.record.recheckSeconds = 20;
    const milliseconds full = f.Cycle().AfterPoll();
    const std::pair<char, milliseconds> steps[] = {
        {'G', full},
        {'F', milliseconds(20000)},
        {'F', milliseconds(20000)},
        {'F', full}, // confirmed: the episode is open, the alert sent
        {'G', milliseconds(20000)},
        {'G', full},
    };
    for (auto [poll, delay] : steps) {
        f.Poll(poll);
        ASSERT_TRUE(f.timer.armed);
        EXPECT_EQ(*f.timer.armed, delay) << poll;
    }
    // A recheck delay out of range is taken as its bound, never as 0.
    f.record.recheckSeconds = 0;
    f.Poll('F');
    // 5000 ms is 5 seconds, the low end of the dialog's 5 to 600 range for RecheckSeconds.
    EXPECT_EQ(*f.timer.armed, milliseconds(5000));
}

// An 'O' poll is judged Offline. It gives one log entry with the reason, an empty chart sample,
// and the offline icon and tip. Warned still reads 0 and no mail is sent.
TEST(EpisodeRules, OfflinePollIsToldApartFromTheSite) {
    AlertingFixture f;
    f.Poll('O');
    EXPECT_EQ(f.Cycle().LastPoll().verdict, Verdict::Offline);
    ASSERT_EQ(f.nothing.logs.size(), 1u);
    EXPECT_EQ(f.nothing.logs[0], "Network unreachable: http://site.test/ (no default route)");
    EXPECT_EQ(f.nothing.points.back(), std::make_pair(0.0, 0.0)); // an empty bar
    EXPECT_EQ(f.nothing.lastIcon, PollTray::kIconOffline);
    EXPECT_EQ(f.nothing.lastTip, "QOVA: offline");
    EXPECT_NE(f.view.networkLine.find("no default route"), std::string::npos);
    EXPECT_EQ(f.store.GetProfileInt(kSite, "Warned", 0), 0);
    EXPECT_TRUE(f.mailer.subjects.empty());

    // Back on the network, the site's own failure is the site's again.
    f.Poll('F');
    // Back on the network, the same failure counts against the site: the verdict is Unreachable,
    // the network line is cleared and the alert is mailed.
    EXPECT_EQ(f.Cycle().LastPoll().verdict, Verdict::Unreachable);
    EXPECT_EQ(f.view.networkLine, "");
    EXPECT_EQ(f.mailer.subjects, std::vector<std::string>{"Alert - http://site.test/"});
}

// With a reference set, a site failure while the reference fails too is taken as offline. Once the
// reference answers, the same failure is Unreachable and mailed.
TEST(EpisodeRules, ReferenceAddressFailingWithTheSiteMeansOffline) {
    AlertingFixture f;
    f.record.referenceUrl = "http://reference.test/";
    f.probe.referenceTime = kNoLoadTime;
    f.Poll('F');
    EXPECT_EQ(f.Cycle().LastPoll().verdict, Verdict::Offline);
    EXPECT_EQ(f.nothing.logs.back(),
              "Network unreachable: http://site.test/ (reference http://reference.test/ failed "
              "too)");
    EXPECT_TRUE(f.mailer.subjects.empty());

    // The reference answers: the site alone is down.
    f.probe.referenceTime = 40;
    f.Poll('F');
    EXPECT_EQ(f.Cycle().LastPoll().verdict, Verdict::Unreachable);
    EXPECT_EQ(f.mailer.subjects.size(), 1u);
}

// With remindHours 2 the wait runs from the stored time of the last notice, so restarts do not
// reset it: 119 minutes after the alert is too early, and 121 sends the reminder. The next one is
// due at 121 + 120 = 241 minutes, so the poll at 200 sends nothing and the poll at 245 tries
// again.
TEST(EpisodeRules, RemindersFollowTheStoredTimeAcrossRestarts) {
    AlertingFixture f;
    f.record.remindHours = 2;
    const std::time_t start = f.clock.now;
    auto at = [&](int minutes, char poll) {
        f.clock.now = start + minutes * 60;
        return f.Poll(poll);
    };
    EXPECT_EQ(at(0, 'F'), std::vector<std::string>{"Alert - http://site.test/"});
    EXPECT_TRUE(at(60, 'F').empty());
    f.Restart();
    EXPECT_TRUE(at(119, 'F').empty());
    EXPECT_EQ(at(121, 'U'), std::vector<std::string>{"Still down - http://site.test/"});
    EXPECT_EQ(f.mailer.bodies.back().substr(0, 21), "Site still down since");
    EXPECT_NE(f.mailer.bodies.back().find(" (2 h 1 min): unexpected response 500"),
              std::string::npos)
        << f.mailer.bodies.back();
    f.Restart();
    EXPECT_TRUE(at(200, 'F').empty()); // the reminder of 121 is not repeated
    // A refused reminder is tried again at the next failing poll.
    f.mailer.accept = false;
    // The refused reminder is still one subject. Because it was not delivered, the failing poll at
    // 250 sends it again, and 260 is then too early.
    EXPECT_EQ(at(245, 'F').size(), 1u);
    f.mailer.accept = true;
    EXPECT_EQ(at(250, 'F'), std::vector<std::string>{"Still down - http://site.test/"});
    EXPECT_TRUE(at(260, 'F').empty());
    EXPECT_EQ(at(300, 'G'), std::vector<std::string>{"Recovery - http://site.test/"});
    // The channels hear how long the site was down.
    ASSERT_EQ(f.channel.sent.back().kind, NoticeKind::Recovery);
    // The site was down from the alert at minute 0 to the recovery at minute 300, so downSeconds
    // is 300 * 60 = 18000, counted across both restarts.
    EXPECT_EQ(f.channel.sent.back().downSeconds, 300 * 60);
}

TEST(EpisodeRules, ChannelRetriesOnItsOwnWithoutHoldingBackTheMail) {
    AlertingFixture f;
    // The channel fails the alert the mail delivered: it tries again at the
    // next failing poll, and then stays quiet for the rest of the episode.
    f.channel.accept = false;
    EXPECT_EQ(f.Poll('F').size(), 1u);
    f.channel.accept = true;
    EXPECT_TRUE(f.Poll('F').empty());
    EXPECT_TRUE(f.Poll('F').empty());
    ASSERT_EQ(f.channel.sent.size(), 2u);
    // The channel's retry happened on the previous poll. This third poll tried no channel, so it
    // has no channel results.
    EXPECT_EQ(f.Cycle().LastPoll().channelResults.size(), 0u);

    // The mail server refuses the recovery, so the rules send it at every good
    // poll; the channel delivers it once.
    f.mailer.accept = false;
    f.Poll('G');
    f.Poll('G');
    // One alert plus two refused recoveries make 3 subjects. The channel has the refused alert,
    // its retry and a single recovery.
    EXPECT_EQ(f.mailer.subjects.size(), 3u);
    ASSERT_EQ(f.channel.sent.size(), 3u);
    EXPECT_EQ(f.channel.sent.back().kind, NoticeKind::Recovery);
    EXPECT_EQ(f.channel.sent.back().text.substr(0, 14), "Site recovered");
}

// With no mail server the mailer is never called, yet the channel still gets both notices. They
// carry the mail's subject and text, and no load time for the failed poll.
TEST(EpisodeRules, WithoutMailServerTheChannelsStillHearOfTheEpisode) {
    AlertingFixture f;
    f.record.smtpServer.clear();
    f.Poll('F');
    f.Poll('G');
    EXPECT_TRUE(f.mailer.subjects.empty());
    ASSERT_EQ(f.channel.sent.size(), 2u);
    EXPECT_EQ(f.channel.sent[0].subject, "Alert - http://site.test/");
    EXPECT_EQ(f.channel.sent[0].text.substr(0, 16), "Site unreachable");
    EXPECT_EQ(f.channel.sent[0].loadMs, kNoLoadTime);
    EXPECT_EQ(f.channel.sent[1].kind, NoticeKind::Recovery);
}

} // namespace
} // namespace qova
