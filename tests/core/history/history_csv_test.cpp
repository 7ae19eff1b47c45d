#include "history/history_csv.h"
#include "history/history_store.h"
#include "history/history_time.h"
#include "history_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qova {
namespace {

using test::kMinuteMs;
using test::Poll;
using test::T0;
using V = Verdict;

std::vector<HistoryRecord> Sample() {
    HistoryRecord phased = Poll(T0() + 5, V::Slow, 812.5);
    phased.phases = {1.25, 20.5, 60.125, 700.75, 812.5};
    phased.remoteIp = "2001:db8::1";
    return {
        phased,
        Poll(T0() + kMinuteMs, V::Unreachable, -1, "", "refused"),
        Poll(T0() + 2 * kMinuteMs, V::Unexpected, 30, "503"),
        Poll(T0() + 3 * kMinuteMs, V::Offline, -1, "", "network"),
        Poll(T0() + 4 * kMinuteMs, V::Good, 9, "200", "", "http://b.test/a,\"b\""),
    };
}

std::string Export(const HistoryStore& store) {
    std::string csv = std::string(kHistoryCsvHeader) + "\n";
    for (const std::string& address : store.Addresses()) {
        store.ForEachRecord(address, 0, INT64_MAX, [&csv](const HistoryRecord& r) {
            csv += CsvLine(r) + "\n";
            return true;
        });
    }
    return csv;
}

TEST(HistoryCsv, ExportThenImportRoundTripsAndImportingTwiceAddsNothing) {
    test::TempDir dir;
    HistoryStore from(dir.File("from.db"));
    ASSERT_EQ(from.Write(Sample()), 5u);
    const std::string csv = Export(from);

    HistoryStore to(dir.File("to.db"));
    for (size_t expectAdded : {5u, 0u}) {
        std::istringstream in(csv);
        ImportOutcome outcome = ImportCsv(in, to, [](size_t line, const std::string& why) {
            ADD_FAILURE() << line << ": " << why;
        });
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(outcome.read, 5u);
        EXPECT_EQ(outcome.added, expectAdded);
    }
    EXPECT_EQ(Export(to), csv);
    auto back = to.Records("http://a.test/", 0, INT64_MAX);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_DOUBLE_EQ(back[0].phases.appconnectMs, 60.125);
    EXPECT_EQ(back[1].reasonCode, "refused");
    EXPECT_FALSE(back[1].Answered());
    EXPECT_EQ(to.Hours("http://a.test/", T0(), T0() + 60 * kMinuteMs).at(T0()).down, 2);
}

TEST(HistoryCsv, DamagedLinesAreToldByNumberAndSkipped) {
    test::TempDir dir;
    HistoryStore store(dir.File("history.db"));
    std::vector<std::string> lines = {kHistoryCsvHeader};
    for (const HistoryRecord& r : Sample()) {
        lines.push_back(CsvLine(r));
    }
    const std::pair<size_t, std::string> damage[] = {
        {2, "2026-13-01T00:00:00.000Z,http://a.test/,good,200,1,0,0,0,0,0,,"},
        {4, "2026-01-01T00:00:00.000Z,http://a.test/,fine,200,1,0,0,0,0,0,,"},
        {5, "2026-01-01T00:00:00.000Z,http://a.test/,good,200,-5,0,0,0,0,0,,"},
        {6, "2026-01-01T00:00:00.000Z,\"http://a.test/,good,200,1,0,0,0,0,0,,"},
        {7, "2026-01-01T00:00:00.000Z,http://a\x01.test/,good,200,1,0,0,0,0,0,,"},
        {8, "2026-01-01T00:00:00.000Z,http://a.test/,good,200,1"},
    };
    for (const auto& [number, line] : damage) {
        lines.insert(lines.begin() + static_cast<long>(number - 1), line);
    }
    std::string csv;
    for (const std::string& line : lines) {
        csv += line + "\r\n";
    }
    std::istringstream in(csv);
    std::vector<size_t> told;
    ImportOutcome outcome =
        ImportCsv(in, store, [&told](size_t line, const std::string&) { told.push_back(line); });
    EXPECT_EQ(told, (std::vector<size_t>{2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(outcome.bad, 6u);
    EXPECT_EQ(outcome.added, 5u);
}

TEST(HistoryCsv, PasswordsInAnImportedFileAreMasked) {
    std::string why;
    auto r =
        ParseCsvLine("2026-01-01T00:00:00.000Z,https://u:pw@a.test/,good,200,5,0,0,0,0,5,,", why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->address, "https://u:***@a.test/");
}

TEST(HistoryTime, IsoTimesAndSpans) {
    EXPECT_EQ(IsoUtc(T0() + 1005, true), "2026-01-01T00:00:01.005Z");
    EXPECT_EQ(IsoUtc(T0(), false), "2026-01-01T00:00:00Z");
    const std::pair<const char*, std::optional<std::int64_t>> times[] = {
        {"2026-01-01", T0()},
        {"2026-01-01T00:01Z", T0() + kMinuteMs},
        {"2026-01-01T00:00:01.005Z", T0() + 1005},
        {"2026-02-30", std::nullopt},
        {"2026-01-01T24:00Z", std::nullopt},
        {"2026-01-01T00:00+01:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [text, want] : times) {
        EXPECT_EQ(ParseIsoUtc(text), want) << text;
    }
    const std::pair<const char*, std::optional<std::int64_t>> spans[] = {
        {"24h", 24 * 60 * kMinuteMs}, {"7d", 7 * 24 * 60 * kMinuteMs}, {"90m", 90 * kMinuteMs},
        {"0d", std::nullopt},         {"-1d", std::nullopt},           {"7", std::nullopt},
        {"7w", std::nullopt},         {"99999999999d", std::nullopt},
    };
    for (const auto& [text, want] : spans) {
        EXPECT_EQ(ParseSpan(text), want) << text;
    }
}

} // namespace
} // namespace qova
