// The whole program over a store that is damaged or held by another program:
// the user is told, nothing is lost, and the window keeps answering.
#include "app/settings_store.h"
#include "dialog_hooks.h"
#include "engine_worker.h"
#include "mail/mailer.h"
#include "monitor_app.h"
#include "monitor_dlg.h"
#include "support/temp_dir.h"
#include "tray_icon.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <memory>

using namespace qova;
using namespace qova::desktop;

namespace {

class AcceptingMailer : public Mailer {
  public:
    bool SendMail(const std::string&, const std::string&, const std::string&,
                  const std::string&) override {
        return true;
    }
};

class SilentShell : public TrayShell {
  public:
    bool Notify(TrayAction, const TrayRecord&) override { return true; }
    void SetContextMenu(QMenu*) override {}
    void SetEventHandler(std::function<void(int)>) override {}
};

// A program over a store, logs and marker in one temporary folder.
struct Program {
    test::TempDir dir;
    std::unique_ptr<CMonitorApp> app;

    Program() { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.File("data"))); }
    std::string StorePath() const { return dir.File("settings.db"); }

    CMonitorApp& Start(std::unique_ptr<Mailer> mailer = std::make_unique<AcceptingMailer>()) {
        CMonitorApp::Options options;
        options.storePath = StorePath();
        options.markerFolder = dir.Path();
        options.mailer = std::move(mailer);
        options.tray = std::make_unique<CTrayIcon>(std::make_unique<SilentShell>());
        options.trayCheck = [] { return true; };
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

// Answers every modal dialog that opens with Cancel.
struct DialogCloser {
    QTimer timer;
    DialogCloser() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, &timer, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->reject();
            }
        });
        timer.start();
    }
};

} // namespace

class TestStoreInWindow : public QObject {
    Q_OBJECT

  private slots:
    void damagedStoreIsToldInTheWindow();
};

void TestStoreInWindow::damagedStoreIsToldInTheWindow() {
    Program p;
    {
        std::ofstream junk(p.StorePath(), std::ios::binary);
        junk << std::string(8192, 'x');
    }
    MessageBoxes::SetNextAnswers({true});
    MessageBoxes::TakeShown();
    DialogCloser closer;
    CMonitorApp& app = p.Start();
    QStringList shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(shown << MessageBoxes::TakeShown()).filter("was damaged: it was moved to").isEmpty(),
        3000);
    QVERIFY(app.Store().MovedAside().has_value());
    QVERIFY(p.Stop());
}

QTEST_MAIN(TestStoreInWindow)
#include "test_store_in_window.moc"
