#pragma once
// Stand-ins for desktop tests, most of all those that run the whole program: a
// mailer and a tray that take everything and show nothing, the program's
// options over one temporary folder, and a closer for the modal dialogs.
#include "mail/mailer.h"
#include "monitor_app.h"
#include "support/temp_dir.h"
#include "tray_icon.h"

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <utility>

namespace qova::test {

// Takes every message and sends none.
class AcceptingMailer : public Mailer {
  public:
    bool SendMail(const std::string&, const std::string&, const std::string&,
                  const std::string&) override {
        return true;
    }
};

// A tray that is there and shows nothing.
class SilentShell : public desktop::TrayShell {
  public:
    bool Notify(desktop::TrayAction, const desktop::TrayRecord&) override { return true; }
    void SetContextMenu(QMenu*) override {}
    void SetEventHandler(std::function<void(int)>) override {}
};

// The program's options with its store and marker in DIR, the mailer and tray
// above, and a tray host that is always there.
inline desktop::CMonitorApp::Options ProgramOptions(const TempDir& dir) {
    desktop::CMonitorApp::Options options;
    options.storePath = dir.File("settings.db");
    options.markerFolder = dir.Path();
    options.mailer = std::make_unique<AcceptingMailer>();
    options.tray = std::make_unique<desktop::CTrayIcon>(std::make_unique<SilentShell>());
    options.trayCheck = [] { return true; };
    return options;
}

// Answers every modal dialog that opens with Cancel, and notes its type.
struct DialogCloser {
    QStringList seen;
    QTimer timer;
    DialogCloser() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen << dialog->metaObject()->className();
                dialog->reject();
            }
        });
        timer.start();
    }
};

} // namespace qova::test
