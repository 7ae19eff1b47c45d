/*
 * Tests Statistics, which keeps load-time figures for the monitored address. It feeds a sample
 * window to ChartModel's scale and labels, writes last, best and worst texts to a StatisticsView,
 * and keeps all-time minimum and maximum with their times in the SettingsStore profile named after
 * the address. The fixture wires one record, store, chart, view and a manual clock into
 * Statistics. Poll mimics the poll cycle: advance a minute, record only non-negative results, then
 * update. The tests check view texts, stored strings and chart labels after each step.
 */
#include "stats/statistics.h"

#include "app/clock.h"
#include "app/settings_store.h"
#include "app/time_text.h"
#include "stats/chart_model.h"
#include "stats/statistics_view.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qova {
namespace {

// Keeps the last text set for each id. At returns "" both for ids never set and for ids cleared to
// "", and the tests rely on both meanings.
class TextsView : public StatisticsView {
  public:
    std::map<int, std::string> texts;
    void SetStatisticText(int id, const std::string& text) override { texts[id] = text; }
    std::string At(int id) const {
        auto it = texts.find(id);
        return it == texts.end() ? "" : it->second;
    }
};

using V = StatisticsView;

class StatisticsTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    SettingsStore store{dir.File("settings.db")};
    MonitorRecord record;
    ChartModel chart{400};
    TextsView view;
    test::ManualClock clock{1733755747}; // a fixed moment; texts are built with TimeText
    // Declared after everything it takes, because members are built in declaration order.
    Statistics stats{record, store, chart, view, clock};

    // One poll as the poll cycle runs it: a completed probe is recorded, every
    // poll is then updated; the clock moves on a minute per poll.
    void Poll(double result, const std::string& address) {
        clock.now += 60;
        if (result >= 0) {
            stats.RecordSample(result, address);
        }
        stats.UpdateStatistics(result, address);
    }
    std::string Now() const { return TimeText(clock.now); }
    // The "(absent)" default tells a missing key apart from one stored as an empty string.
    std::string Stored(const std::string& address, const char* name) {
        return store.GetProfileString(address, name, "(absent)");
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (int i = 0; i < chart.LabelCount(); ++i) {
            labels.push_back(chart.Label(i));
        }
        return labels;
    }
};

// StartUp trims the box text, so "  a\t" loads profile "a". Only the minimum is stored, so the
// maximum stays kNoLoadTime. Before any poll the chart shows a max of 100 with five "n/a" labels,
// and no view text is set.
TEST_F(StatisticsTest, StartUpShowsNoLabelsYetAndLoadsTheBoxesAddress) {
    store.WriteProfileString("a", "allTimeMin", "250");
    store.WriteProfileString("a", "lastAlert", " on 01/02/2024 at 03:04:05");
    stats.StartUp("  a\t");
    EXPECT_DOUBLE_EQ(record.allTimeMin, 250.0);
    EXPECT_DOUBLE_EQ(record.allTimeMax, kNoLoadTime);
    EXPECT_EQ(record.lastAlert, " on 01/02/2024 at 03:04:05");
    EXPECT_EQ(Labels(), std::vector<std::string>(5, "n/a"));
    EXPECT_DOUBLE_EQ(chart.Max(), 100.0);
    EXPECT_TRUE(view.texts.empty());
}

// A 523 ms sample sets the scale to 530, the next ten up. The labels are the scale times 5/5, 4/5,
// 3/5, 2/5 and 1/5: 530, 424, 318, 212, 106. With a single sample, every text and both stored
// extremes come from it.
TEST_F(StatisticsTest, FirstPollAt523Milliseconds) {
    stats.StartUp("a");
    Poll(523, "a");
    EXPECT_DOUBLE_EQ(record.chartScaleMax, 530.0);
    EXPECT_DOUBLE_EQ(chart.Max(), 530.0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"530ms", "424ms", "318ms", "212ms", "106ms"}));
    for (int id :
         {V::kLastText, V::kBestText, V::kWorstText, V::kAllTimeBestText, V::kAllTimeWorstText}) {
        EXPECT_EQ(view.At(id), "523ms" + Now()) << id;
    }
    EXPECT_EQ(Stored("a", "allTimeMin"), "523");
    EXPECT_EQ(Stored("a", "allTimeMinWhen"), Now());
    EXPECT_EQ(Stored("a", "allTimeMax"), "523");
    EXPECT_EQ(Stored("a", "allTimeMaxWhen"), Now());
}

// A failed first poll shows "unavailable" and leaves the other texts empty. The labels follow the
// default scale of 10 (10, 8, 6, 4, 2). The stored minimum stays 250 and no maximum is written.
TEST_F(StatisticsTest, FirstPollFailsWhileTheStoreHoldsARecord) {
    store.WriteProfileString("a", "allTimeMin", "250");
    stats.StartUp("a");
    Poll(kNoLoadTime, "a");
    EXPECT_EQ(view.At(V::kLastText), "unavailable" + Now());
    for (int id : {V::kBestText, V::kWorstText, V::kAllTimeBestText, V::kAllTimeWorstText,
                   V::kLastAlertText, V::kLastRecoveryText}) {
        EXPECT_EQ(view.At(id), "") << id;
    }
    EXPECT_EQ(Labels(), (std::vector<std::string>{"10ms", "8ms", "6ms", "4ms", "2ms"}));
    EXPECT_EQ(Stored("a", "allTimeMin"), "250");
    EXPECT_EQ(Stored("a", "allTimeMax"), "(absent)");
}

// A 0 ms result goes into the window but counts as unavailable, so it sets no best text.
TEST_F(StatisticsTest, ZeroMillisecondPollShowsUnavailableButStaysInTheWindow) {
    stats.StartUp("a");
    Poll(0, "a");
    EXPECT_EQ(view.At(V::kLastText), "unavailable" + Now());
    EXPECT_EQ(record.loadSamples.size(), 1u);
    EXPECT_EQ(view.At(V::kBestText), "");
}

// The window holds 107 samples. Until it is full, the scale only rises. From then on it is twice
// the window's mean, rounded up to the next ten: the 108th poll gives 2 x 100 = 200, with labels
// from 200 down to 40.
TEST_F(StatisticsTest, ScaleNeverFallsBeforeTheWindowIsFullThenFollowsItsMean) {
    stats.StartUp("a");
    Poll(987, "a");
    EXPECT_DOUBLE_EQ(record.chartScaleMax, 990.0);
    for (int i = 2; i <= 106; ++i) {
        Poll(100, "a");
    }
    EXPECT_DOUBLE_EQ(record.chartScaleMax, 990.0);

    Poll(100, "a"); // the 107th: 2 x (987 + 106 x 100) / 107 = 216.579...
    EXPECT_EQ(record.loadSamples.size(), 107u);
    EXPECT_DOUBLE_EQ(record.chartScaleMax, 220.0);
    EXPECT_EQ(view.At(V::kWorstText).substr(0, 5), "987ms");

    Poll(100, "a"); // the 108th pushes the 987 out: 107 samples of 100
    EXPECT_EQ(record.loadSamples.size(), 107u);
    EXPECT_DOUBLE_EQ(record.chartScaleMax, 200.0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"200ms", "160ms", "120ms", "80ms", "40ms"}));
    // The all-time worst remembers what the window forgot.
    EXPECT_EQ(view.At(V::kAllTimeWorstText).substr(0, 5), "987ms");
    EXPECT_EQ(Stored("a", "allTimeMax"), "987");
}

// Runs twice, once with a box naming "a" and once with a box of only whitespace. Only the named
// box clears the stored figures: the minimum becomes "-99", and maxWhen and lastAlert become "".
// The "Warned" flag survives either way. The in-memory record, all seven view texts and the labels
// are reset in both runs. The chart keeps its max, and its bars are drawn in the background
// colour.
TEST_F(StatisticsTest, ResetForgetsTheWindowAndTheBoxesAddressOnly) {
    for (const char* box : {"  a  ", " \t "}) {
        SCOPED_TRACE(box);
        stats.StartUp("a");
        store.WriteProfileString("a", "lastAlert", "alerted");
        store.WriteProfileInt("a", "Warned", 1);
        Poll(523, "a");
        chart.AddSample(523, 0);

        stats.ResetStatistics(box);

        const bool named = std::string(box) == "  a  ";
        EXPECT_EQ(Stored("a", "allTimeMin"), named ? "-99" : "523");
        EXPECT_EQ(Stored("a", "allTimeMaxWhen"), named ? "" : Now());
        EXPECT_EQ(Stored("a", "lastAlert"), named ? "" : "alerted");
        EXPECT_EQ(store.GetProfileInt("a", "Warned", 0), 1);

        EXPECT_DOUBLE_EQ(record.allTimeMin, kNoLoadTime);
        EXPECT_DOUBLE_EQ(record.allTimeMax, kNoLoadTime);
        EXPECT_EQ(record.lastAlert, "");
        EXPECT_TRUE(record.loadSamples.empty());
        EXPECT_DOUBLE_EQ(record.chartScaleMax, 10.0);
        for (const auto& [id, text] : view.texts) {
            EXPECT_EQ(text, "") << id;
        }
        EXPECT_EQ(view.texts.size(), 7u);
        EXPECT_EQ(Labels(), std::vector<std::string>(5, "n/a"));
        EXPECT_DOUBLE_EQ(chart.Max(), 530.0); // kept until the next update
        EXPECT_TRUE(chart.Layout({0, 0, 100, 40}).bars.size() > 0);
        for (const ChartFill& f : chart.Layout({0, 0, 100, 40}).bars) {
            EXPECT_EQ(f.color, kChartBackground);
        }
    }
}

// After a reset, the first poll's 300 replaces both stored extremes of 100 and 900 instead of
// being compared with them.
TEST_F(StatisticsTest, PollAfterResetStartsTheRecordAfresh) {
    store.WriteProfileString("a", "allTimeMin", "100");
    store.WriteProfileString("a", "allTimeMax", "900");
    stats.StartUp("a");
    stats.ResetStatistics("a");
    Poll(300, "a");
    EXPECT_EQ(Stored("a", "allTimeMin"), "300");
    EXPECT_EQ(Stored("a", "allTimeMax"), "300");
    EXPECT_EQ(view.At(V::kAllTimeBestText), "300ms" + Now());
}

// LoadAddressStatistics switches the record to another profile but keeps the chart window, so best
// and worst still come from the old samples. The all-time texts come from the new profile, and
// carry no time because none was stored for "new". The 350 sample lies within 300..400, so the
// stored values stay. The "fresh" profile gets nothing stored after a failed poll.
TEST_F(StatisticsTest, NewAddressesRecordIsNotFedByThePreviousAddressesSamples) {
    stats.StartUp("old");
    Poll(100, "old");
    Poll(900, "old");
    const std::string oldWorstWhen = Now();

    // The poll cycle makes "new" current: its own record comes from the store.
    store.WriteProfileString("new", "allTimeMin", "300");
    store.WriteProfileString("new", "allTimeMax", "400");
    stats.LoadAddressStatistics("new");
    Poll(350, "new");

    // The window's texts describe the chart, old samples included...
    EXPECT_EQ(view.At(V::kBestText).substr(0, 5), "100ms");
    EXPECT_EQ(view.At(V::kWorstText), "900ms" + oldWorstWhen);
    // ...but the new address keeps its own best and worst.
    EXPECT_EQ(Stored("new", "allTimeMin"), "300");
    EXPECT_EQ(Stored("new", "allTimeMax"), "400");
    EXPECT_EQ(view.At(V::kAllTimeBestText), "300ms");
    EXPECT_EQ(view.At(V::kAllTimeWorstText), "400ms");
    EXPECT_EQ(Stored("old", "allTimeMax"), "900");

    // An address never sampled shows no record, not the previous address's.
    stats.LoadAddressStatistics("fresh");
    Poll(kNoLoadTime, "fresh");
    EXPECT_EQ(Stored("fresh", "allTimeMin"), "(absent)");
    EXPECT_EQ(view.At(V::kAllTimeBestText), "");
    EXPECT_EQ(view.At(V::kAllTimeWorstText), "");
}

} // namespace
} // namespace qova
