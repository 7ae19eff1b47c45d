#include "metrics/metrics_registry.h"

#include "metrics/exposition_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qova {
namespace {

PollReport Report(const std::string& address, Verdict verdict, const std::string& status) {
    PollReport report;
    report.probed = true;
    report.address = address;
    report.verdict = verdict;
    report.result.status = status;
    report.result.loadTime = verdict == Verdict::Unreachable ? kNoLoadTime : 120.0;
    report.utcMs = 1'700'000'000'250;
    return report;
}

bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(MetricsRegistry, ShowsEveryFigureOfAnHttpsPollUnderItsNames) {
    PollReport report = Report("https://example.org/", Verdict::Good, "200");
    report.result.phases = {2.0, 5.0, 12.5, 40.0, 41.0};
    report.result.remoteIp = "2001:db8::1";
    report.result.certificate = CertificateInfo{1'800'000'000, 30};
    report.notices.push_back(
        {"Recovery - https://example.org/", "team@example.org", true, true, ""});

    MetricsRegistry registry;
    registry.Record(report);
    const std::string text = registry.Render();

    const std::string t = "{target=\"https://example.org/\"";
    for (const std::string& line : std::vector<std::string>{
             "# TYPE probe_success gauge",
             "probe_success" + t + "} 1",
             "probe_http_status_code" + t + "} 200",
             "probe_duration_seconds" + t + "} 0.041",
             "probe_http_duration_seconds" + t + ",phase=\"resolve\"} 0.002",
             "probe_http_duration_seconds" + t + ",phase=\"connect\"} 0.003",
             "probe_http_duration_seconds" + t + ",phase=\"tls\"} 0.0075",
             "probe_http_duration_seconds" + t + ",phase=\"processing\"} 0.0275",
             "probe_http_duration_seconds" + t + ",phase=\"transfer\"} 0.001",
             "probe_ssl_earliest_cert_expiry" + t + "} 1800000000",
             "probe_ip_protocol" + t + "} 6",
             "# TYPE qova_polls_total counter",
             "qova_polls_total" + t + ",verdict=\"good\"} 1",
             "qova_polls_total" + t + ",verdict=\"unreachable\"} 0",
             "qova_incident_open" + t + "} 0",
             "qova_last_poll_timestamp_seconds" + t + "} 1700000000.25",
             "qova_notices_total" + t + ",kind=\"recovery\",channel=\"mail\",result=\"sent\"} 1",
         }) {
        EXPECT_TRUE(Has(text, line)) << line << "\nin:\n" << text;
    }
    // Without a history to ask, the uptime is left out rather than made up.
    EXPECT_EQ(text.find("qova_uptime_ratio"), std::string::npos);
}

TEST(MetricsRegistry, PlainHttpFailureHasNoTlsCertificateOrAddress) {
    MetricsRegistry registry;
    registry.Record(Report("http://down.example/", Verdict::Unreachable, ""));
    const std::string text = registry.Render();
    const std::string t = "{target=\"http://down.example/\"";
    EXPECT_TRUE(Has(text, "probe_success" + t + "} 0"));
    EXPECT_TRUE(Has(text, "probe_http_status_code" + t + "} 0"));
    EXPECT_TRUE(Has(text, "probe_duration_seconds" + t + "} 0"));
    for (const char* absent : {"probe_http_duration_seconds{", "probe_ssl_earliest_cert_expiry{",
                               "probe_ip_protocol{"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

TEST(MetricsRegistry, IncidentOpensOnFailureAndClosesOnAnswer) {
    struct Step {
        Verdict verdict;
        const char* status;
        int open;
    };
    // Slow is a warning, not an outage; offline says nothing of the site.
    const std::vector<Step> steps = {
        {Verdict::Good, "200", 0}, {Verdict::Slow, "200", 0},     {Verdict::Unexpected, "503", 1},
        {Verdict::Offline, "", 1}, {Verdict::Unreachable, "", 1}, {Verdict::Slow, "200", 0},
        {Verdict::Offline, "", 0}, {Verdict::Unreachable, "", 1}, {Verdict::Good, "200", 0},
    };
    MetricsRegistry registry;
    int n = 0;
    for (const Step& step : steps) {
        registry.Record(Report("a.example", step.verdict, step.status));
        EXPECT_TRUE(Has(registry.Render(),
                        "qova_incident_open{target=\"a.example\"} " + std::to_string(step.open)))
            << "step " << n;
        ++n;
    }
    EXPECT_TRUE(
        Has(registry.Render(), "qova_polls_total{target=\"a.example\",verdict=\"offline\"} 2"));
}

TEST(MetricsRegistry, CountsNoticesByKindAndResult) {
    PollReport alert = Report("b.example", Verdict::Unreachable, "");
    alert.notices.push_back({"Alert - b.example", "ops@example.org", false, true, ""});
    PollReport warning = Report("b.example", Verdict::Slow, "200");
    warning.notices.push_back({"Warning - b.example", "ops@example.org", true, true, ""});
    PollReport unmailed = Report("b.example", Verdict::Unreachable, "");
    unmailed.notices.push_back({"Alert - b.example", "", false, false, ""});

    MetricsRegistry registry;
    for (const PollReport& report : {alert, alert, warning, unmailed}) {
        registry.Record(report);
    }
    const std::string text = registry.Render();
    const std::string n = "qova_notices_total{target=\"b.example\",kind=";
    EXPECT_TRUE(Has(text, n + "\"alert\",channel=\"mail\",result=\"failed\"} 2"));
    EXPECT_TRUE(Has(text, n + "\"alert\",channel=\"mail\",result=\"recorded\"} 1"));
    EXPECT_TRUE(Has(text, n + "\"warning\",channel=\"mail\",result=\"sent\"} 1"));
}

struct FixedUptime final : UptimeSource {
    std::optional<double> Uptime(const std::string& address, std::chrono::seconds span) override {
        asked.push_back(address);
        if (span == std::chrono::hours(24)) {
            return 0.5;
        }
        if (span == std::chrono::hours(24 * 7)) {
            return 0.75;
        }
        return std::nullopt; // not enough history for 30 days
    }
    std::vector<std::string> asked;
};

TEST(MetricsRegistry, UptimeComesFromTheSourceAtPollTimeNotAtScrape) {
    FixedUptime uptime;
    MetricsRegistry registry(&uptime);
    registry.Record(Report("c.example", Verdict::Good, "200"));
    const size_t askedAfterPoll = uptime.asked.size();
    const std::string text = registry.Render();
    EXPECT_EQ(uptime.asked.size(), askedAfterPoll);
    EXPECT_TRUE(Has(text, "qova_uptime_ratio{target=\"c.example\",window=\"24h\"} 0.5"));
    EXPECT_TRUE(Has(text, "qova_uptime_ratio{target=\"c.example\",window=\"7d\"} 0.75"));
    EXPECT_EQ(text.find("window=\"30d\""), std::string::npos);
}

TEST(MetricsRegistry, ForgottenSiteAndUnprobedPollsLeaveNoSeries) {
    MetricsRegistry registry;
    PollReport cancelled = Report("d.example", Verdict::Good, "200");
    cancelled.probed = false;
    registry.Record(cancelled);
    EXPECT_EQ(registry.Render().find("d.example"), std::string::npos);

    registry.Record(Report("d.example", Verdict::Good, "200"));
    registry.Record(Report("e.example", Verdict::Good, "200"));
    registry.Forget("d.example");
    const std::string text = registry.Render();
    EXPECT_EQ(text.find("d.example"), std::string::npos);
    EXPECT_NE(text.find("e.example"), std::string::npos);
}

TEST(MetricsRegistry, AddressesDifferingOnlyInPasswordNeverShowOneTargetTwice) {
    const std::string series = "probe_success{target=\"http://u:***@f.example/\"} ";
    auto count = [&series](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(series); at != std::string::npos;
             at = text.find(series, at + 1)) {
            ++n;
        }
        return n;
    };
    MetricsRegistry registry;
    registry.Record(Report("http://u:one@f.example/", Verdict::Good, "200"));
    registry.Record(Report("http://u:two@f.example/", Verdict::Unreachable, ""));
    std::string text = registry.Render();
    EXPECT_EQ(count(text), 1u);
    EXPECT_TRUE(Has(text, series + "1")) << text;
    // Once the first is gone, the other may have the target.
    registry.Forget("http://u:one@f.example/");
    registry.Record(Report("http://u:two@f.example/", Verdict::Unreachable, ""));
    text = registry.Render();
    EXPECT_EQ(count(text), 1u);
    EXPECT_TRUE(Has(text, series + "0")) << text;
}

TEST(ExpositionText, MasksThePasswordOfAnAddress) {
    const std::map<std::string, std::string> cases = {
        {"https://user:secret@example.org/x", "https://user:***@example.org/x"},
        {"user:secret@example.org", "user:***@example.org"},
        {"http://user@example.org/", "http://user@example.org/"},
        {"http://example.org:8080/a@b", "http://example.org:8080/a@b"},
        {"http://u:p@x@example.org/", "http://u:***@example.org/"},
        {"http://example.org/?to=a:b@c", "http://example.org/?to=a:b@c"},
        {"", ""},
    };
    for (const auto& [address, masked] : cases) {
        EXPECT_EQ(MaskPassword(address), masked) << address;
    }
}

TEST(ExpositionText, LabelValuesCannotBreakTheFormat) {
    const std::map<std::string, std::string> cases = {
        {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
        {"tab\there\x7f", "tab?here?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},             // UTF-8 is kept
        {"bad\xc3", "bad?"},                        // cut short
        {"\xff\xfe", "??"},                         // never UTF-8
        {"\xed\xa0\x80", "???"},                    // a surrogate
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"}, // four bytes
    };
    for (const auto& [value, wanted] : cases) {
        std::string out;
        AppendLabelValue(out, value);
        EXPECT_EQ(out, wanted);
    }
}

TEST(ExpositionText, NumbersReadBackExactly) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},      {1.0, "1"},   {1.8e9, "1800000000"},
        {1e20, "1e+20"}, {0.1, "0.1"}, {1700000000.25, "1700000000.25"},
        {-2.5, "-2.5"}};
    for (const auto& [value, wanted] : cases) {
        std::string out;
        AppendNumber(out, value);
        EXPECT_EQ(out, wanted);
    }
}

} // namespace
} // namespace qova
