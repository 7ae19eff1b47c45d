// The main window stays where the user can reach its title bar: on a small
// screen at twice the scale, and with a place stored for a screen that is gone.
#include "app/settings_store.h"
#include "monitor_dlg.h"
#include "program_fixture.h"
#include "support/temp_dir.h"
#include "tray_icon.h"
#include "window_on_screen.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

using namespace qova;
using namespace qova::desktop;

namespace {

std::unique_ptr<CMonitorDlg> OpenWindow(SettingsStore& store) {
    auto window = std::make_unique<CMonitorDlg>(
        store, std::make_unique<CTrayIcon>(std::make_unique<test::SilentShell>()));
    window->SetTrayCheck([] { return true; });
    window->SetStartValues("http://site.example/", 5);
    window->Start();
    return window;
}

} // namespace

class TestWindowOnScreen : public QObject {
    Q_OBJECT

  private slots:
    void keepOnScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("kept");
        // Two screens side by side, the right one smaller and lower.
        QTest::newRow("on the first screen")
            << QRect(100, 100, 300, 500) << QRect(100, 100, 300, 500);
        QTest::newRow("on the second screen")
            << QRect(1300, 300, 300, 200) << QRect(1300, 300, 300, 200);
        QTest::newRow("title above the top")
            << QRect(100, -680, 300, 900) << QRect(100, 0, 300, 900);
        QTest::newRow("below every screen")
            << QRect(1500, 1900, 300, 200) << QRect(1500, 968, 300, 200);
        QTest::newRow("right of every screen")
            << QRect(2500, 300, 300, 200) << QRect(1620, 300, 300, 200);
        QTest::newRow("brought back bottom first")
            << QRect(1400, 1500, 300, 900) << QRect(1400, 268, 300, 900);
        QTest::newRow("taller than its screen")
            << QRect(1400, 1500, 300, 1100) << QRect(1400, 200, 300, 1100);
    }

    void keepOnScreen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, kept);
        const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 200, 640, 968)};
        QCOMPARE(KeepOnScreen(frame, screens), kept);
    }

    // At twice the scale the screen is 300 pixels high: the tall form does not
    // fit, and growing it near the bottom must still leave its top on screen.
    void tallFormOnASmallScreenKeepsItsTitleBar() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        store.WriteProfileInt("Settings", "ViewDetails", 0);
        auto window = OpenWindow(store);
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY2(screen.height() < 500, "the test runs at twice the scale");
        window->move(20, screen.bottom() - window->frameGeometry().height());
        window->ShowDetails();
        QVERIFY(window->DetailsShown());
        QVERIFY2(window->frameGeometry().height() > screen.height(), "the tall form does not fit");
        QCOMPARE(window->frameGeometry().top(), screen.top());
        QVERIFY(screen.contains(window->frameGeometry().topLeft()));
    }

    void storedPlaceOffEveryScreenComesBack() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        store.WriteProfileInt("Settings", "LocX", 1500);
        store.WriteProfileInt("Settings", "LocY", 1200);
        store.WriteProfileInt("Settings", "ViewDetails", 0);
        auto window = OpenWindow(store);
        const QRect screen = window->screen()->availableGeometry();
        // The window is wider than this screen: its left part, with the menu
        // and the title, is what must show.
        QVERIFY(screen.contains(window->frameGeometry().topLeft()));
        QVERIFY(window->frameGeometry().top() <= screen.bottom() - 24);
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestWindowOnScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_on_screen.moc"
