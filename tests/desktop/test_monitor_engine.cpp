// The whole program in one process: the window, the engine on its thread and
// the real probe against loopback servers started here.
#include "address_box.h"
#include "app/settings_store.h"
#include "email_setup_dialog.h"
#include "engine_worker.h"
#include "ids.h"
#include "interval_arrows.h"
#include "load_chart.h"
#include "mail/mailer.h"
#include "monitor_app.h"
#include "monitor_dlg.h"
#include "program_fixture.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qova;
using namespace qova::desktop;
using namespace std::chrono_literals;

namespace {

// A program over a store, logs and marker in one temporary folder.
struct Program {
    // Holds the settings store, logs and marker for one run; the folder goes when the Program is
    // destroyed.
    test::TempDir dir;
    std::unique_ptr<CMonitorApp> app;

    // Points XDG_DATA_HOME into the temporary folder, so whatever the program writes under the
    // user's data location stays there; the variable is process-wide and each new Program
    // overwrites it.
    Program() { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.File("data"))); }

    // Writes straight into settings.db, so it must come before Start for the program to find the
    // value when it starts; each call opens a new store.
    void Setting(const char* name, const std::string& value) {
        SettingsStore(dir.File("settings.db")).WriteProfileString("Settings", name, value);
    }
    void Setting(const char* name, int value) {
        SettingsStore(dir.File("settings.db")).WriteProfileInt("Settings", name, value);
    }

    // Takes the fixture's options but replaces trayCheck, so the test decides whether a system
    // tray is present, then builds and starts the program.
    CMonitorApp& Start(bool trayAvailable = true) {
        CMonitorApp::Options options = test::ProgramOptions(dir);
        options.trayCheck = [trayAvailable] { return trayAvailable; };
        app = std::make_unique<CMonitorApp>(std::move(options));
        app->Start();
        return *app;
    }
    // Only valid while the program runs: once it has ended, app->Window() is null, as
    // exitStoresPlaceHistoryAndCount checks.
    CMonitorDlg& Window() { return *app->Window(); }
    // Ends the program as the user does and waits until it has.
    bool ExitAndWait(int command = ids::kCmdExit) {
        // wait gives false if finished has not come within 5 s, so a program that fails to end
        // fails the test instead of hanging it.
        QSignalSpy finished(app.get(), &CMonitorApp::finished);
        Window().Menu().Item(command)->trigger();
        return finished.wait(5000);
    }
};

// Answers after a pause, so the load time is never 0 ms, which the chart
// draws as no bar at all.
std::vector<test::Step> HttpOk() {
    // Reads the request up to its blank line, waits 20 ms, sends a 200 with a two-byte body and
    // closes the connection.
    return {test::Step::ReadUntil("\r\n\r\n"), test::Step::Pause(20ms),
            test::Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
            test::Step::Close()};
}

// Lays the chart's model out over the widget's own size and counts the bars drawn in
// kChartNormalBar; one successful poll of HttpOk gives 1.
int GreenBars(const CLoadChart& chart) {
    int count = 0;
    for (const ChartFill& fill : chart.Model().Layout({0, 0, chart.width(), chart.height()}).bars) {
        count += fill.color == kChartNormalBar ? 1 : 0;
    }
    return count;
}

} // namespace

class TestMonitorEngine : public QObject {
    Q_OBJECT

  private slots:
    void firstStartPromptsForEmailSetupAndWaits();
    void oneEmailSetupAtATime_data();
    void oneEmailSetupAtATime();
    void pollShowsChartStatisticsTitleAndHistory();
    void exitStoresPlaceHistoryAndCount();
    void exitEndsAProbeThatWaits();
    void statusLineShowsThePollInProgressAndTheNext();
};

// Nothing is stored, so the first start prompts for email setup; DialogCloser lists the dialogs it
// sees by class name, and exactly one, of the email setup class, is expected.
void TestMonitorEngine::firstStartPromptsForEmailSetupAndWaits() {
    Program p;
    test::DialogCloser closer;
    CMonitorApp& app = p.Start();
    QSignalSpy polled(app.Worker(), &EngineWorker::polled);
    QTRY_COMPARE_WITH_TIMEOUT(closer.seen, QStringList({"qova::desktop::CEmailSetupDlg"}), 3000);
    QCOMPARE(p.Window().IntervalField()->text(), QString("15"));
    QCOMPARE(p.Window().AddressBox()->currentText(), QString());
    // NumOpen is 1 while this one program runs; exitStoresPlaceHistoryAndCount shows it back at 0
    // after exit.
    QCOMPARE(app.Store().GetProfileInt("Settings", "NumOpen", 0), 1);

    // The prompt's poll was the first; no other follows on its own.
    QTest::qWait(400);
    QCOMPARE(polled.count(), 1);
    // Poll Now gives the second poll, and closer.seen keeping its one entry shows that this poll
    // brings no further email setup.
    QTest::mouseClick(p.Window().PollNowButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(polled.count(), 2, 3000);
    QCOMPARE(closer.seen.size(), 1);
    QVERIFY(p.ExitAndWait());
}

void TestMonitorEngine::oneEmailSetupAtATime_data() {
    QTest::addColumn<bool>("menuFirst");
    QTest::newRow("menu open when the first poll prompts") << true;
    QTest::newRow("menu chosen over the prompt") << false;
}

// However the prompt from the first poll and the menu's Email Settings command meet, at most one
// email setup dialog may be visible at a time, and cancelling them adds no poll.
void TestMonitorEngine::oneEmailSetupAtATime() {
    QFETCH(bool, menuFirst);
    Program p;
    CMonitorApp& app = p.Start();
    QSignalSpy polled(app.Worker(), &EngineWorker::polled);
    QAction* menuItem = p.Window().Menu().Item(ids::kCmdEmailSettings);

    // Watches the open email setups; once the prompt's poll is some way
    // behind, cancels whatever is open.
    int most = 0;
    // Counted only once the first poll has been heard; at 10 ms a tick, 20 ticks are about 200 ms.
    int ticksAfterPoll = 0;
    bool menuChosen = false;
    QTimer watcher;
    watcher.setInterval(10);
    connect(&watcher, &QTimer::timeout, this, [&] {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            open += qobject_cast<CEmailSetupDlg*>(widget) && widget->isVisible() ? 1 : 0;
        }
        most = std::max(most, open);
        // The first time one setup is open, the menu item is fired from a zero timer rather than
        // from here, so this slot returns before that dialog's modal loop starts.
        if (!menuChosen && open == 1) {
            menuChosen = true;
            QTimer::singleShot(0, menuItem, &QAction::trigger); // a modal loop of its own
        }
        // Keeps rejecting on each later tick, so any modal dialog still up once the poll is about
        // 200 ms past is closed in turn.
        if (!polled.isEmpty() && ++ticksAfterPoll > 20) {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->reject();
            }
        }
    });
    watcher.start();
    // With menuFirst the menu's dialog opens before the first poll; trigger blocks in its modal
    // loop while the watcher keeps running inside it and rejects it later.
    if (menuFirst) {
        menuChosen = true;
        menuItem->trigger(); // returns when the dialog ends
    }
    // Ten ticks after rejecting starts, with no modal left, every dialog opened has been seen and
    // closed, so most tells whether two were ever visible together.
    QTRY_VERIFY_WITH_TIMEOUT(
        menuChosen && ticksAfterPoll > 30 && !QApplication::activeModalWidget(), 5000);
    QCOMPARE(most, 1);
    QCOMPARE(polled.count(), 1);
    QVERIFY(p.ExitAndWait());
}

// With an address and an SMTP host stored there is no prompt, and the first poll goes to the local
// HttpOk server.
void TestMonitorEngine::pollShowsChartStatisticsTitleAndHistory() {
    test::ScriptedServer site(HttpOk());
    const QString address = QString("http://127.0.0.1:%1/").arg(site.Port());
    Program p;
    p.Setting("LastURL", address.toStdString());
    p.Setting("SMTP", "mail.example");
    CMonitorApp& app = p.Start();
    QSignalSpy polled(app.Worker(), &EngineWorker::polled);
    QVERIFY(polled.wait(5000));
    // The spy hears the engine's thread at once; the effects queued before it
    // reach the window at its next turn.
    QCoreApplication::processEvents();

    CMonitorDlg& w = p.Window();
    QCOMPARE(w.windowTitle(), "QOVA - 127.0.0.1:" + QString::number(site.Port()) + "/");
    QCOMPARE(GreenBars(*w.Chart()), 1);
    QVERIFY(w.StatisticLabel(ids::kLastText)->text().contains("ms"));
    QVERIFY(w.StatisticLabel(ids::kAllTimeBestText)->text().contains("ms"));
    // The last poll's label splits the time into DNS, connect, first byte and total, each in whole
    // ms, joined by middle dots.
    QVERIFY2(QRegularExpression("^DNS \\d+ ms \u00b7 connect \\d+ ms \u00b7 first byte \\d+ ms "
                                "\u00b7 total \\d+ ms$")
                 .match(w.StatisticLabel(ids::kLastPollText)->text())
                 .hasMatch(),
             qPrintable(w.StatisticLabel(ids::kLastPollText)->text()));
    // The polled address enters the history list once.
    QCOMPARE(w.AddressBox()->count(), 1);
    QCOMPARE(w.AddressBox()->itemText(0), address);
    QCOMPARE(w.Tray().Record().tip,
             "QOVA - Sentrovale\n127.0.0.1:" + QString::number(site.Port()) + "/");

    QVERIFY(p.ExitAndWait());
    // After exit the history is stored under Location, with 0 as the first key.
    SettingsStore store(p.dir.File("settings.db"));
    QCOMPARE(store.GetProfileString("Location", "0", ""), address.toStdString());
}

// Two stored history entries and the window's place survive a start and an Escape exit.
void TestMonitorEngine::exitStoresPlaceHistoryAndCount() {
    Program p;
    p.Setting("SMTP", "mail.example");
    SettingsStore(p.dir.File("settings.db")).WriteProfileString("Location", "0", "one.example");
    SettingsStore(p.dir.File("settings.db")).WriteProfileString("Location", "1", "two.example");
    CMonitorApp& app = p.Start();
    app.Window()->move(140, 110);
    // Escape ends the program as Exit does.
    QSignalSpy finished(&app, &CMonitorApp::finished);
    QTest::keyClick(app.Window()->AddressBox()->lineEdit(), Qt::Key_Escape);
    QVERIFY(finished.wait(5000));
    // The window is gone once finished has come.
    QVERIFY(!app.Window());

    SettingsStore store(p.dir.File("settings.db"));
    QCOMPARE(store.GetProfileInt("Settings", "LocX", 0), 140);
    QCOMPARE(store.GetProfileInt("Settings", "LocY", 0), 110);
    // No NumOpen was stored before; the exit leaves 0, read with a fallback of -1 so that an
    // absent key would fail.
    QCOMPARE(store.GetProfileInt("Settings", "NumOpen", -1), 0);
    QCOMPARE(store.GetProfileString("Location", "0", ""), std::string("one.example"));
    QCOMPARE(store.GetProfileString("Location", "1", ""), std::string("two.example"));
    // No third address: key 2 reads back as an empty string rather than as the fallback.
    QCOMPARE(store.GetProfileString("Location", "2", "none"), std::string());
}

void TestMonitorEngine::exitEndsAProbeThatWaits() {
    // The server's only step stalls, so the probe connects and then waits without a reply;
    // Connections reaching 1 shows it is waiting.
    test::ScriptedServer silent({test::Step::Stall()});
    Program p;
    p.Setting("LastURL", QString("http://127.0.0.1:%1/").arg(silent.Port()).toStdString());
    p.Setting("SMTP", "mail.example");
    p.Start();
    QTRY_COMPARE_WITH_TIMEOUT(silent.Connections(), 1, 5000);

    // The window still answers while the probe waits...
    QTest::mouseClick(p.Window().Arrows()->UpButton(), Qt::LeftButton);
    // Up takes the default 15 minutes to 16.
    QCOMPARE(p.Window().IntervalField()->text(), QString("16"));
    // ...and Exit does not wait for the probe's time limit.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(p.ExitAndWait());
    // 2 s is the bound allowed for ending while the probe is still connected to the stalled
    // server.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    silent.Stop();
}

void TestMonitorEngine::statusLineShowsThePollInProgressAndTheNext() {
    // A site that takes its time, so the poll in progress can be seen.
    test::ScriptedServer site({test::Step::ReadUntil("\r\n\r\n"), test::Step::Pause(600ms),
                               test::Step::Send("HTTP/1.0 200 OK\r\n\r\nok"), test::Step::Close()});
    const QString address = QString("http://127.0.0.1:%1/").arg(site.Port());
    Program p;
    p.Setting("LastURL", address.toStdString());
    p.Setting("SMTP", "mail.example");
    // An interval of 2 minutes, so the next poll is due 120 s after this one.
    p.Setting("Interval", 2);
    CMonitorApp& app = p.Start();
    QLabel* status = p.Window().PollStatus();
    QVERIFY(status->isVisible());
    // During the server's 600 ms pause the label reads Polling, the address and an ellipsis,
    // U+2026.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), "Polling " + address + QChar(0x2026), 3000);
    QSignalSpy polled(app.Worker(), &EngineWorker::polled);
    QVERIFY(polled.wait(5000));
    // Taken right after polled is heard; the shown time may differ by up to 3 s, which covers
    // whole seconds on the label and the time between the poll's end and here.
    const QTime due = QTime::currentTime().addSecs(2 * 60);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Next poll at "), 2000);
    // mid(13) skips the 13 characters of "Next poll at "; the rest must parse as HH:mm:ss.
    const QTime shown = QTime::fromString(status->text().mid(13), "HH:mm:ss");
    QVERIFY2(shown.isValid(), qPrintable(status->text()));
    QVERIFY2(std::abs(shown.secsTo(due)) <= 3, qPrintable(status->text()));
    QVERIFY(p.ExitAndWait());
}

QTEST_MAIN(TestMonitorEngine)
#include "test_monitor_engine.moc"
