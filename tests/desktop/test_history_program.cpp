// The history in the whole program: the engine records each poll, Monitor >
// History... shows it and follows new polls, and a history that cannot be
// written is said once in the window while polling goes on.
#include "app/settings_store.h"
#include "engine_worker.h"
#include "history_dialog.h"
#include "ids.h"
#include "mail/mailer.h"
#include "monitor_app.h"
#include "monitor_dlg.h"
#include "program_fixture.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <fstream>

using namespace qova;
using namespace qova::desktop;
using namespace std::chrono_literals;

namespace {

// The program on a local site, with its store, logs and history in one folder.
struct Program {
    test::TempDir dir;
    // Reads the request headers up to the blank line, waits 5 ms, answers 200 with a two-byte body
    // and closes.
    test::ScriptedServer site{{test::Step::ReadUntil("\r\n\r\n"), test::Step::Pause(5ms),
                               test::Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                               test::Step::Close()}};
    std::unique_ptr<CMonitorApp> app;

    explicit Program(const std::string& historyPath) {
        // Set before the app is built, so it keeps its data in the temporary folder and writes
        // history to the given path.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.File("data")));
        qputenv("QOVA_HISTORY", QByteArray::fromStdString(historyPath));
        SettingsStore store(dir.File("settings.db"));
        store.WriteProfileString("Settings", "SMTP", "mail.example");
        // Points the first poll at the local site.
        store.WriteProfileString("Settings", "LastURL",
                                 "http://127.0.0.1:" + std::to_string(site.Port()) + "/");
        app = std::make_unique<CMonitorApp>(test::ProgramOptions(dir));
        app->Start();
    }
    // Clears the history path so it does not carry over to the next test; XDG_DATA_HOME stays set.
    ~Program() { qunsetenv("QOVA_HISTORY"); }
    CMonitorDlg& Window() { return *app->Window(); }
    // Triggers Exit from the menu and reports whether the app emits finished within 5 s.
    bool ExitAndWait() {
        QSignalSpy finished(app.get(), &CMonitorApp::finished);
        Window().Menu().Item(ids::kCmdExit)->trigger();
        return finished.wait(5000);
    }
};

} // namespace

class TestHistoryProgram : public QObject {
    Q_OBJECT

  private slots:
    void viewOpensFromTheMenuAndFollowsPolls() {
        test::TempDir state;
        Program p(state.File("history.db"));
        QSignalSpy polled(p.app->Worker(), &EngineWorker::polled);
        QVERIFY(polled.wait(5000));
        // Lets the poll signal reach the window before the menu is used.
        QCoreApplication::processEvents();

        QAction* item = p.Window().Menu().Item(ids::kCmdHistory);
        QVERIFY(item && item->isEnabled());
        QCOMPARE(item->text(), QString("History..."));
        item->trigger();
        auto* view = p.Window().findChild<CHistoryDlg*>();
        QVERIFY(view);
        QVERIFY(view->isVisible());
        // One good poll so far, so 1 poll at 100.000 %.
        QCOMPARE(view->Figure(1)->text(), QString("1"));
        QCOMPARE(view->Figure(0)->text(), QString("100.000 %"));

        QTest::mouseClick(p.Window().PollNowButton(), Qt::LeftButton);
        // No explicit Refresh here: the open view must update by itself after the Poll Now poll.
        QTRY_COMPARE_WITH_TIMEOUT(view->Figure(1)->text(), QString("2"), 5000);
        QVERIFY(p.ExitAndWait());
    }

    void unwritableHistoryIsSaidOnceAndPollingGoesOn() {
        test::TempDir state;
        // A file is put where the history folder should be, so the history cannot be written.
        std::ofstream(state.File("blocked")) << "a file where the folder should be";
        Program p(state.File("blocked/history.db"));
        QSignalSpy polled(p.app->Worker(), &EngineWorker::polled);
        QSignalSpy trouble(p.app->Worker(), &EngineWorker::historyTrouble);
        QVERIFY(polled.wait(5000));
        QTest::mouseClick(p.Window().PollNowButton(), Qt::LeftButton);
        // Polling continues after the failed write, and the trouble signal has been sent only once
        // across both polls.
        QTRY_COMPARE_WITH_TIMEOUT(polled.count(), 2, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(trouble.count(), 1);
        auto* status = p.Window().findChild<QLabel*>("historyStatus");
        QVERIFY(status);
        QVERIFY(status->isVisible());
        QVERIFY(status->text().contains("cannot be written"));
        QVERIFY(p.ExitAndWait());
    }
};

QTEST_MAIN(TestHistoryProgram)
#include "test_history_program.moc"
