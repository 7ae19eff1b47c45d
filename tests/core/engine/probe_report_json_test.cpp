#include "app/utf8_text.h"
#include "engine/probe_report_json.h"
#include "engine/probe_text.h"

#include <gtest/gtest.h>

namespace qova {
namespace {

TEST(TerminalText, NoControlCharacterOrBrokenUtf8ReachesTheTerminal) {
    struct Case {
        const char* text;
        const char* terminal;
        const char* json;
    } cases[] = {
        {"200", "200", "\"200\""},
        {"200\x1b[2J", "200?[2J", "\"200\\u001b[2J\""},
        {"a\xc2\x9b"
         "b",
         "a?b", "\"a\\u009bb\""},                                            // C1 as UTF-8
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", // é, €: kept
         "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\""},
        {"x\x9by", "x?y", "\"x\\ufffdy\""},                   // a lone C1 byte
        {"\xc0\xaf", "??", "\"\\ufffd\\ufffd\""},             // overlong "/"
        {"\xed\xa0\x80", "???", "\"\\ufffd\\ufffd\\ufffd\""}, // a surrogate
        {"q\"b\\s\x7f", "q\"b\\s?", "\"q\\\"b\\\\s\\u007f\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TerminalText(c.text), c.terminal);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

TEST(ProbeJson, NamesEveryFieldWithNullForNoCertificate) {
    ProbeResult failed;
    failed.reason = ProbeReason::Refused;
    failed.phases = {0.5, 0, 0, 0, 1.25};
    EXPECT_EQ(ProbeJson("http://a.test/", Verdict::Unreachable, failed),
              "{\"address\":\"http://a.test/\",\"verdict\":\"unreachable\",\"status\":\"\","
              "\"load_time_ms\":-99,\"reason_code\":\"refused\",\"reason\":\"connection "
              "refused\",\"phases\":{\"namelookup_ms\":0.5,\"connect_ms\":0,\"appconnect_ms\":0,"
              "\"starttransfer_ms\":0,\"total_ms\":1.25},\"remote_ip\":\"\",\"http_version\":\"\","
              "\"bytes\":0,\"certificate\":null}");

    ProbeResult good;
    good.loadTime = 12;
    good.status = "200";
    good.certificate = CertificateInfo{1798761600, 20}; // 2027-01-01
    const std::string json = ProbeJson("https://a.test/", Verdict::Good, good);
    EXPECT_NE(
        json.find("\"certificate\":{\"not_after\":\"2027-01-01T00:00:00Z\",\"days_left\":20}"),
        std::string::npos)
        << json;
}

TEST(PollDetailsLine, StepTimesOrTheReason) {
    ProbeResult secure;
    secure.loadTime = 55;
    secure.status = "200";
    secure.phases = {2.2, 3.4, 15.3, 55.4, 55.6};
    secure.certificate = CertificateInfo{0, 23};
    EXPECT_EQ(PollDetailsLine(secure),
              "DNS 2 ms \u00b7 connect 1 ms \u00b7 TLS 12 ms \u00b7 first byte "
              "40 ms \u00b7 total 56 ms \u00b7 certificate 23 days left");
    ProbeResult plain;
    plain.loadTime = 5;
    plain.phases = {0.01, 0.2, 0, 4.9, 5.1};
    EXPECT_EQ(PollDetailsLine(plain),
              "DNS 0 ms \u00b7 connect 0 ms \u00b7 first byte 5 ms \u00b7 total 5 ms");
    ProbeResult failed;
    failed.reason = ProbeReason::CertExpired;
    EXPECT_EQ(PollDetailsLine(failed), "certificate expired");
}

} // namespace
} // namespace qova
