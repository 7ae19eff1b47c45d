/*
 * Checks the history dialog against a history database written beforehand: the figures, the
 * incidents table, switching the span, and picking up a poll written after the dialog opened. A
 * fixed clock is injected so spans are measured from a known instant, and Refresh reloads from the
 * file. A missing database is shown as empty and is not created.
 */
#include "history/history_store.h"
#include "history/history_time.h"
#include "history_chart.h"
#include "history_dialog.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

using namespace qova;
using namespace qova::desktop;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;
const std::string kAddress = "https://site.test/";

// Builds one poll for kAddress; unreachable polls use -1 as load and an empty status.
HistoryRecord At(std::int64_t utcMs, Verdict verdict, double loadMs, const std::string& status) {
    HistoryRecord r;
    r.utcMs = utcMs;
    r.address = kAddress;
    r.verdict = verdict;
    r.loadMs = loadMs;
    r.status = status;
    return r;
}

} // namespace

class HistoryDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Three hours of one-minute polls with two incidents: an old one that
    // ended, and the newest, still open.
    void showsFiguresChartAndIncidentsNewestFirst() {
        test::TempDir dir;
        const std::int64_t now = *ParseIsoUtc("2026-06-01T12:00:00Z");
        {
            // The store is scoped, so it is closed before the dialog reads the file.
            HistoryStore store(dir.File("history.db"));
            std::vector<HistoryRecord> polls;
            // 180 polls one minute apart, the oldest 180 minutes before now. Polls 30 to 34 are
            // five 503s; polls 178 and 179 are unreachable and stay open. The other 173 are good,
            // and 173/180 gives 96.111 %.
            for (int i = 0; i < 180; ++i) {
                std::int64_t t = now - (180 - i) * kMinute;
                if (i >= 30 && i < 35) {
                    polls.push_back(At(t, Verdict::Unexpected, 40, "503"));
                } else if (i >= 178) {
                    polls.push_back(At(t, Verdict::Unreachable, -1, ""));
                } else {
                    polls.push_back(At(t, Verdict::Good, 100 + i % 10, "200"));
                }
            }
            QVERIFY(store.Write(polls));
        }
        CHistoryDlg dialog(QString::fromStdString(kAddress), dir.File("history.db"));
        // Spans are measured from this fixed instant, and Refresh is called after it so the
        // figures use it.
        dialog.SetNow([now] { return now; });
        dialog.Refresh();
        QCOMPARE(dialog.Figure(0)->text(), QString("96.111 %")); // 173 of 180
        QCOMPARE(dialog.Figure(1)->text(), QString("180"));
        QCOMPARE(dialog.Figure(2)->text(), QString("104 ms"));
        QTableWidget* incidents = dialog.Incidents();
        QCOMPARE(incidents->rowCount(), 2);
        QCOMPARE(incidents->item(0, 2)->text(), QString("unreachable"));
        QVERIFY(incidents->item(0, 1)->text().contains("still open"));
        QCOMPARE(incidents->item(1, 2)->text(), QString("503"));
        // The incident starts at poll 30 and ends at the good poll 35, five minutes later.
        QCOMPARE(incidents->item(1, 1)->text(), QString("5 min 0 s"));

        // A year from the roll-ups shows the same polls.
        dialog.SelectSpan(3);
        QCOMPARE(dialog.Figure(1)->text(), QString("180"));
        QCOMPARE(dialog.Incidents()->rowCount(), 2);

        // A new poll shows at the next refresh, as after the engine's signal; it
        // ends the open incident.
        {
            HistoryStore store(dir.File("history.db"));
            // A good poll one second before now; it counts as the 181st and closes the unreachable
            // incident.
            QVERIFY(store.Write({At(now - 1000, Verdict::Good, 90, "200")}));
        }
        // The dialog does not watch the file, so the new poll appears only after this call.
        dialog.Refresh();
        QCOMPARE(dialog.Figure(1)->text(), QString("181"));
        QVERIFY(!dialog.Incidents()->item(0, 1)->text().contains("still open"));
    }

    void missingHistoryIsShownEmptyAndNotCreated() {
        test::TempDir dir;
        CHistoryDlg dialog("https://nothing.test/", dir.File("none/history.db"));
        QCOMPARE(dialog.Figure(1)->text(), QString("0"));
        // With no polls the uptime figure shows "-" instead of a percentage.
        QCOMPARE(dialog.Figure(0)->text(), QString("-"));
        QCOMPARE(dialog.Incidents()->rowCount(), 0);
        // Only reading the history must not create the file in the missing folder.
        QVERIFY(!QFile::exists(QString::fromStdString(dir.File("none/history.db"))));
    }
};

QTEST_MAIN(HistoryDialogTest)
#include "test_history_dialog.moc"
