// The whole program over a store that is damaged or held by another program:
// the user is told, nothing is lost, and the window keeps answering.
#include "address_box.h"
#include "app/record_settings.h"
#include "app/settings_store.h"
#include "dialog_hooks.h"
#include "email_setup_dialog.h"
#include "engine/monitor_record.h"
#include "engine_worker.h"
#include "mail/mailer.h"
#include "monitor_app.h"
#include "monitor_dlg.h"
#include "program_fixture.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "tray_icon.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

using namespace qova;
using namespace qova::desktop;
using namespace std::chrono_literals;

namespace {

// A program over a store, logs and marker in one temporary folder.
struct Program {
    test::TempDir dir;
    std::unique_ptr<CMonitorApp> app;

    Program() { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.File("data"))); }
    std::string StorePath() const { return dir.File("settings.db"); }

    CMonitorApp& Start(std::unique_ptr<Mailer> mailer = std::make_unique<test::AcceptingMailer>()) {
        CMonitorApp::Options options = test::ProgramOptions(dir);
        options.mailer = std::move(mailer);
        app = std::make_unique<CMonitorApp>(std::move(options));
        app->Start();
        return *app;
    }
    bool Stop() {
        QSignalSpy finished(app.get(), &CMonitorApp::finished);
        app->EndAsExit();
        return finished.wait(5000);
    }
};

// The longest time the window's event loop went without a turn: ticks every
// 10 ms and keeps the longest gap.
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 Longest() const { return std::max(longest_, clock_.elapsed()); }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Another program holding the store's write lock until Release.
class LockHolder {
  public:
    explicit LockHolder(const std::string& path) {
        process_.start("/usr/bin/python3",
                       {"-c",
                        "import sqlite3, sys\n"
                        "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                        "db.execute('BEGIN IMMEDIATE')\n"
                        "print('locked', flush=True)\n"
                        "sys.stdin.read()\n"
                        "db.execute('COMMIT')\n",
                        QString::fromStdString(path)});
    }
    bool Locked() {
        return process_.waitForReadyRead(5000) && process_.readAll().startsWith("locked");
    }
    void Release() {
        process_.closeWriteChannel();
        process_.waitForFinished(5000);
    }
    ~LockHolder() { Release(); }

  private:
    QProcess process_;
};

// Answers after a pause, so the poll has a load time to store.
std::vector<test::Step> HttpOk() {
    return {test::Step::ReadUntil("\r\n\r\n"), test::Step::Pause(20ms),
            test::Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
            test::Step::Close()};
}

void SetMailSettings(SettingsStore& store) {
    store.WriteProfileString("Settings", "SMTP", "127.0.0.1:9");
    store.WriteProfileString("Settings", "SMTPAlert", "ops@example.org");
    store.WriteProfileString("Settings", "SMTPRecovery", "ops@example.org");
    store.WriteProfileString("Settings", "SMTPEmail", "qova@example.org");
}

// A store with the mail set up and SITE as the address to watch.
void SetUpToWatch(const std::string& storePath, const test::ScriptedServer& site) {
    SettingsStore store(storePath);
    SetMailSettings(store);
    store.WriteProfileString("Settings", "LastURL",
                             "http://127.0.0.1:" + std::to_string(site.Port()) + "/");
}

} // namespace

class TestStoreInWindow : public QObject {
    Q_OBJECT

  private slots:
    void damagedStoreIsToldInTheWindow();
    void busyStoreNeverFreezesTheWindowNorDropsASetting();
    void mailGoesToTheServerAsStoredAtThatMoment();
    void emptiedLogPathStaysEmptyUntilTheNextStart();
};

void TestStoreInWindow::damagedStoreIsToldInTheWindow() {
    Program p;
    {
        std::ofstream junk(p.StorePath(), std::ios::binary);
        junk << std::string(8192, 'x');
    }
    MessageBoxes::SetNextAnswers({true});
    MessageBoxes::TakeShown();
    test::DialogCloser closer;
    CMonitorApp& app = p.Start();
    QStringList shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(shown << MessageBoxes::TakeShown()).filter("was damaged: it was moved to").isEmpty(),
        3000);
    QVERIFY(app.Store().MovedAside().has_value());
    QVERIFY(p.Stop());
}

void TestStoreInWindow::busyStoreNeverFreezesTheWindowNorDropsASetting() {
    test::ScriptedServer site(HttpOk());
    Program p;
    SetUpToWatch(p.StorePath(), site);
    CMonitorApp& app = p.Start();
    QSignalSpy polled(app.Worker(), &EngineWorker::polled);
    LockHolder other(p.StorePath());
    QVERIFY(other.Locked());
    StallMeter meter;

    // A poll writes its statistics on the engine's thread while the user types
    // an address, whose text the window stores...
    app.Window()->AddressBox()->lineEdit()->clear();
    QTest::keyClicks(app.Window()->AddressBox()->lineEdit(), "typed.example");
    app.Worker()->PollNow();
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 1, 5000);
    // ...and the email setup's OK writes its nine values.
    MonitorRecord record;
    LoadRecordSettings(record, app.Store(), p.dir.Path());
    record.slowThreshold = 4321;
    CEmailSetupDlg dialog(record, app.Store());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QTest::qWait(50);
    QVERIFY2(meter.Longest() < 1000, qPrintable(QString("stalled %1 ms").arg(meter.Longest())));
    QCOMPARE(app.Store().GetProfileInt("Settings", "SMTPWarn", 0), 4321);

    // Once the other program lets go, everything reaches the file.
    other.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!app.Store().HasPendingWrites(), 5000);
    SettingsStore fresh(p.StorePath());
    QCOMPARE(fresh.GetProfileInt("Settings", "SMTPWarn", 0), 4321);
    QCOMPARE(fresh.GetProfileString("Settings", "LastURL", ""), std::string("typed.example"));
    QVERIFY(p.Stop());
}

void TestStoreInWindow::mailGoesToTheServerAsStoredAtThatMoment() {
    // Both servers hang up at once, so every alert fails and is tried again.
    test::ScriptedServer first({test::Step::Close()});
    test::ScriptedServer second({test::Step::Close()});
    Program p;
    {
        SettingsStore store(p.StorePath());
        SetMailSettings(store);
        store.WriteProfileString("Settings", "SMTP", "127.0.0.1:" + std::to_string(first.Port()));
        store.WriteProfileString("Settings", "LastURL", "http://127.0.0.1:1/");
    }
    CMonitorApp& app = p.Start(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(first.Connections(), 1, 5000);

    // Another program (qova-cli config set) changes the server while the
    // window runs: the next alert goes there without the dialog being opened.
    SettingsStore(p.StorePath())
        .WriteProfileString("Settings", "SMTP", "127.0.0.1:" + std::to_string(second.Port()));
    app.Worker()->PollNow();
    QTRY_COMPARE_WITH_TIMEOUT(second.Connections(), 1, 5000);
    QCOMPARE(first.Connections(), 1);
    QVERIFY(p.Stop());
}

int LineCount(const std::string& path) {
    std::ifstream in(path);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

void TestStoreInWindow::emptiedLogPathStaysEmptyUntilTheNextStart() {
    test::ScriptedServer site(HttpOk());
    Program p;
    SetUpToWatch(p.StorePath(), site);
    const std::string accessLog = p.dir.File("data/Halvorind/QOVA/access.log");
    CMonitorApp& app = p.Start();
    QSignalSpy polled(app.Worker(), &EngineWorker::polled);
    QTRY_COMPARE_WITH_TIMEOUT(LineCount(accessLog), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(polled.count(), 1, 5000);

    // The log settings' OK with an empty access-log path: the store, the
    // engine and the dialog agree on empty, and the entries wait in memory.
    app.Store().WriteProfileString("Settings", "AccessLogFile", "");
    app.Worker()->SettingsAccepted();
    app.Worker()->PollNow();
    QTRY_COMPARE_WITH_TIMEOUT(polled.count(), 2, 5000);
    QCOMPARE(app.Store().GetProfileString("Settings", "AccessLogFile", "unset"), std::string());
    QCOMPARE(LineCount(accessLog), 1);
    QVERIFY(p.Stop());

    // The next start puts the default back.
    p.Start();
    QCOMPARE(p.app->Store().GetProfileString("Settings", "AccessLogFile", ""), accessLog);
    QVERIFY(p.Stop());
}

QTEST_MAIN(TestStoreInWindow)
#include "test_store_in_window.moc"
