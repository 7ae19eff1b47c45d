#include "history/history_store.h"
#include "history/history_summary.h"
#include "history_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qova {
namespace {

using test::kMinuteMs;
using test::Poll;
using test::T0;
using V = Verdict;

// Ten one-minute polls with two incidents, the second still open, and offline
// polls on either side of a failure.
class HandMadeHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::int64_t t = T0();
        ASSERT_TRUE(store.Write({
            Poll(t + 0 * kMinuteMs, V::Good, 100),
            Poll(t + 1 * kMinuteMs, V::Good, 200),
            Poll(t + 2 * kMinuteMs, V::Slow, 300),
            Poll(t + 3 * kMinuteMs, V::Unexpected, 50, "503"),
            Poll(t + 4 * kMinuteMs, V::Unreachable, -1, "", "refused"),
            Poll(t + 5 * kMinuteMs, V::Offline, -1, "", "network"),
            Poll(t + 6 * kMinuteMs, V::Unreachable, -1, "", "dns"),
            Poll(t + 7 * kMinuteMs, V::Good, 120),
            Poll(t + 8 * kMinuteMs, V::Unreachable, -1, "", "reset"),
            Poll(t + 9 * kMinuteMs, V::Offline, -1, "", "network"),
            Poll(t + 5 * kMinuteMs, V::Good, 1, "200", "", "http://other.test/"),
        }));
    }
    test::TempDir dir;
    HistoryStore store{dir.File("history.db")};
    const std::string a = "http://a.test/";
};

TEST_F(HandMadeHistory, UptimeAndPercentilesLeaveOfflinePollsOut) {
    const std::int64_t t = T0();
    HistorySummary s = Summarize(store, a, t, t + 10 * kMinuteMs, t + 10 * kMinuteMs);
    EXPECT_EQ(s.polls, 10);
    EXPECT_EQ(s.up, 4);
    EXPECT_EQ(s.down, 4);
    EXPECT_EQ(s.offline, 2);
    ASSERT_TRUE(s.uptimePercent);
    EXPECT_DOUBLE_EQ(*s.uptimePercent, 50.0);
    // Answered: 50 100 120 200 300 (the 503 answered too, the other address not counted).
    ASSERT_TRUE(s.load);
    EXPECT_EQ(s.load->p50, 120);
    EXPECT_EQ(s.load->p95, 300);
    EXPECT_EQ(s.load->p99, 300);
    EXPECT_EQ(s.load->min, 50);
    EXPECT_EQ(s.load->max, 300);
}

TEST_F(HandMadeHistory, IncidentsRunOverOfflinePollsAndTheLastStaysOpen) {
    const std::int64_t t = T0();
    const std::int64_t now = t + 10 * kMinuteMs;
    auto incidents = Summarize(store, a, t, now, now).incidents;
    ASSERT_EQ(incidents.size(), 2u);
    EXPECT_EQ(incidents[0].startMs, t + 3 * kMinuteMs);
    EXPECT_EQ(incidents[0].endMs, t + 7 * kMinuteMs);
    EXPECT_EQ(incidents[0].durationS, 240);
    EXPECT_EQ(incidents[0].polls, 3);
    EXPECT_EQ(incidents[0].cause, "503");
    EXPECT_EQ(incidents[1].startMs, t + 8 * kMinuteMs);
    EXPECT_FALSE(incidents[1].endMs);
    EXPECT_EQ(incidents[1].durationS, 120);
    EXPECT_EQ(incidents[1].polls, 1);
    EXPECT_EQ(incidents[1].cause, "reset");
}

TEST_F(HandMadeHistory, IncidentUnderWayAtTheSpanStartKeepsItsRealStart) {
    const std::int64_t t = T0();
    HistorySummary s =
        Summarize(store, a, t + 5 * kMinuteMs, t + 10 * kMinuteMs, t + 10 * kMinuteMs);
    EXPECT_EQ(s.polls, 5);
    EXPECT_EQ(s.up, 1);
    EXPECT_EQ(s.down, 2);
    ASSERT_EQ(s.incidents.size(), 2u);
    EXPECT_EQ(s.incidents[0].startMs, t + 3 * kMinuteMs);
    EXPECT_EQ(s.incidents[0].polls, 3);
    EXPECT_EQ(s.incidents[0].cause, "503");
}

TEST_F(HandMadeHistory, UnknownAddressAndSpanBeforeThePollsAnswerNothing) {
    const std::int64_t t = T0();
    for (const auto& [address, from] :
         {std::pair{std::string("http://none.test/"), t}, std::pair{a, t - 60 * kMinuteMs}}) {
        HistorySummary s = Summarize(store, address, from, from + 10 * kMinuteMs, from);
        EXPECT_EQ(s.polls, 0) << address;
        EXPECT_FALSE(s.uptimePercent);
        EXPECT_FALSE(s.load);
        EXPECT_TRUE(s.incidents.empty());
    }
}

TEST(HistoryRollups, AgreeWithTheRawRecords) {
    test::TempDir dir;
    HistoryStore store(dir.File("history.db"));
    std::mt19937 random(7);
    std::lognormal_distribution<double> load(5.0, 0.8);
    std::vector<HistoryRecord> records;
    const std::int64_t t = T0();
    // Every 20 s for 80 hours: more polls than are read one by one.
    for (std::int64_t i = 0; i < 80 * 180; ++i) {
        double ms = std::round(load(random));
        V verdict = i % 97 == 0 ? V::Unreachable : (i % 211 == 0 ? V::Offline : V::Good);
        records.push_back(Poll(t + i * 20000, verdict, verdict == V::Good ? ms : -1));
    }
    ASSERT_EQ(store.Write(records), records.size());
    // Edges inside hours, so both the roll-ups and the raw edges are read.
    const std::int64_t from = t + 17 * kMinuteMs + 5000;
    const std::int64_t to = t + 79 * 60 * kMinuteMs - 23 * kMinuteMs;
    HistorySummary s = Summarize(store, "http://a.test/", from, to, to);
    ASSERT_FALSE(s.exact);

    std::vector<double> loads;
    HistorySummary exact;
    for (const HistoryRecord& r : records) {
        if (r.utcMs < from || r.utcMs >= to) {
            continue;
        }
        ++exact.polls;
        exact.up += r.Up();
        exact.down += r.Down();
        if (r.Answered()) {
            loads.push_back(r.loadMs);
        }
    }
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(s.polls, exact.polls);
    EXPECT_EQ(s.up, exact.up);
    EXPECT_EQ(s.down, exact.down);
    ASSERT_TRUE(s.load);
    EXPECT_EQ(s.load->min, loads.front());
    EXPECT_EQ(s.load->max, loads.back());
    for (auto [p, got] : {std::pair{50.0, s.load->p50}, std::pair{95.0, s.load->p95},
                          std::pair{99.0, s.load->p99}}) {
        double want = *ExactPercentile(loads.data(), loads.size(), p);
        int bucket = LoadHistogram::BucketOf(want);
        EXPECT_NEAR(got, want, LoadHistogram::BucketHigh(bucket) - LoadHistogram::BucketLow(bucket))
            << "p" << p;
    }
    // Every failure is its own incident here, each ended by the next poll.
    EXPECT_EQ(static_cast<std::int64_t>(s.incidents.size()), exact.down);
}

TEST(HistoryRollups, HistogramSurvivesTheStoreAndRefusesDamage) {
    LoadHistogram h;
    for (double ms : {0.2, 1.0, 1.5, 99.0, 100.0, 5000.0, 1e12}) {
        h.Add(ms);
    }
    auto back = LoadHistogram::Decode(h.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Total(), 7u);
    for (int b = 0; b < LoadHistogram::kBuckets; ++b) {
        EXPECT_EQ(back->Count(b), h.Count(b)) << b;
    }
    EXPECT_EQ(LoadHistogram::BucketOf(1e12), LoadHistogram::kBuckets - 1);
    for (std::string bad : {std::string("\x80"), std::string("\x01"), std::string("\x00\x01", 2),
                            std::string("\xff\x7f\x01")}) {
        EXPECT_FALSE(LoadHistogram::Decode(bad));
    }
}

TEST(HistoryChart, BucketsCountFailuresAndCarryTheMedianBand) {
    test::TempDir dir;
    HistoryStore store(dir.File("history.db"));
    const std::int64_t t = T0();
    std::vector<HistoryRecord> records;
    for (int i = 0; i < 24 * 60; ++i) {
        V verdict = (i >= 600 && i < 610) ? V::Unreachable : (i == 700 ? V::Offline : V::Good);
        records.push_back(Poll(t + i * kMinuteMs, verdict, verdict == V::Good ? 100 + i % 7 : -1));
    }
    ASSERT_TRUE(store.Write(records));
    for (std::int64_t days : {1, 7}) {
        auto buckets = ChartSeries(store, "http://a.test/", t, t + days * 24 * 60 * kMinuteMs, 24);
        ASSERT_FALSE(buckets.empty());
        std::int64_t polls = 0, down = 0, offline = 0;
        for (const ChartBucket& b : buckets) {
            polls += b.polls;
            down += b.down;
            offline += b.offline;
            if (b.median) {
                EXPECT_GE(*b.median, b.min);
                EXPECT_LE(*b.median, b.max);
            }
        }
        EXPECT_EQ(polls, 24 * 60) << days;
        EXPECT_EQ(down, 10);
        EXPECT_EQ(offline, 1);
    }
}

} // namespace
} // namespace qova
