#include "app/clock.h"
#include "dialog_hooks.h"
#include "log_rows_view.h"
#include "log_view_dialog.h"
#include "logs/log_file.h"
#include "logs/log_writer.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <functional>

using namespace qova;
using namespace qova::desktop;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A log of `count` lines; returns the text the view shows for it.
QString WriteLog(const std::string& path, int count) {
    std::string file;
    QString shown;
    for (int i = 0; i < count; ++i) {
        std::string line =
            "<12/09/2024 16:00:00> http://127.0.0.1:8080/ 200 12.5ms #" + std::to_string(i);
        file += line + "\r\n";
        shown += QString::fromStdString(line) + "\n";
    }
    WriteFile(path, file);
    return shown;
}

// Large enough that the loader is still at work after the first few batches.
constexpr int kLargeLog = 300000;

// Lets the dialog take events until the loader has opened the file. Each pass
// handles only what was queued before it, so the loader is at most a few
// batches further when this returns.
bool WaitUntilOpened(CLogViewDlg& dialog) {
    QElapsedTimer clock;
    clock.start();
    while (dialog.PathField()->text().isEmpty() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }
    return !dialog.PathField()->text().isEmpty();
}

bool WaitUntilShown(CLogViewDlg& dialog) {
    QSignalSpy shown(&dialog, &CLogViewDlg::LogShown);
    return shown.wait(10000);
}

// Runs the "Access log" command; `steps[i]` acts on the dialog of run i.
void ViewLogWith(const std::string& path, std::vector<std::function<void(CLogViewDlg&)>> steps) {
    std::size_t run = 0;
    std::function<void()> next = [&] {
        auto* dialog = qobject_cast<CLogViewDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QVERIFY(run < steps.size());
        steps[run++](*dialog);
        if (dialog->RefreshRequested()) {
            QTimer::singleShot(0, next);
        } else if (dialog->isVisible()) {
            dialog->reject(); // a failed check must not leave the test hanging
        }
    };
    QTimer::singleShot(0, next);
    CLogViewDlg::ViewLog(path, nullptr);
    QCOMPARE(run, steps.size());
}

} // namespace

class LogViewDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { MessageBoxes::TakeShown(); }

    void showsEachLineAndThePath() {
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        WriteFile(path, "<12/09/2024 16:00:00> one\r\n\r\n<12/09/2024 16:05:00> three\r\n");
        CLogViewDlg dialog(path);
        dialog.show();
        QVERIFY(dialog.Text()->toPlainText().isEmpty()); // opens at once, then fills
        QVERIFY(WaitUntilShown(dialog));
        QCOMPARE(dialog.Text()->toPlainText(),
                 QString("<12/09/2024 16:00:00> one\n\n<12/09/2024 16:05:00> three\n"));
        QCOMPARE(dialog.PathField()->text(), QString::fromStdString(path));
        QCOMPARE(dialog.focusWidget(), dialog.Text());
        QVERIFY(dialog.Text()->isReadOnly());
        QVERIFY(dialog.CloseButton()->isDefault());
    }

    void scrollsOverEveryLineWithTheKeys() {
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        WriteLog(path, kLargeLog);
        CLogViewDlg dialog(path);
        dialog.resize(600, 400);
        dialog.show();
        QVERIFY(WaitUntilShown(dialog));
        LogRowsView* view = dialog.Text();
        QScrollBar* bar = view->verticalScrollBar();
        QCOMPARE(view->FirstShownRow(), 0); // opens at the start
        // One step per line of the file, before any of them was shown.
        QCOMPARE(view->RowCount(), kLargeLog);
        QCOMPARE(bar->maximum() + bar->pageStep(), kLargeLog);
        const QString last = QString("#%1").arg(kLargeLog - 1);
        for (int points : {0, 14}) {
            if (points > 0) { // a new font keeps every line in reach
                QFont font = view->font();
                font.setPointSize(points);
                view->setFont(font);
                QCoreApplication::processEvents();
            }
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            QVERIFY(view->RowText(kLargeLog - 1).endsWith(last));
            QCOMPARE(view->FirstShownRow() + bar->pageStep(), kLargeLog);
            QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
            QCOMPARE(view->FirstShownRow(), 0);
        }
    }

    // Rows are selected with the mouse and copied as the log's own lines: a
    // long line that the view shows in several rows is copied whole.
    void copiesTheSelectedLinesWhole() {
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        const std::string longLine(2 * kRowBytes + 10, 'w');
        WriteFile(path, "first\r\n" + longLine + "\r\nlast\r\n");
        CLogViewDlg dialog(path);
        dialog.resize(600, 400);
        dialog.show();
        QVERIFY(WaitUntilShown(dialog));
        LogRowsView* view = dialog.Text();
        QCOMPARE(view->RowCount(), 5);
        const int row = view->fontMetrics().lineSpacing();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, row / 2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(30, 3 * row + row / 2));
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 "first\n" + QString::fromStdString(longLine) + "\n");
        QTest::keySequence(view, QKeySequence::SelectAll);
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), view->toPlainText());
    }

    // One line of 20 MiB, with a four-byte character where a row is full:
    // the view shows its first rows at once, never stalls, and no row cuts
    // the character in two.
    void oneHugeLineShowsInRows() {
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        const std::string smile = "\xF0\x9F\x98\x80";
        std::string line(20 * 1024 * 1024, 'x');
        line.replace(kRowBytes - 2, 4, smile);
        WriteFile(path, line + "\r\n");

        CLogViewDlg dialog(path);
        dialog.resize(600, 400);
        QSignalSpy painted(dialog.Text(), &LogRowsView::rowsPainted);
        QSignalSpy shown(&dialog, &CLogViewDlg::LogShown);
        dialog.show();
        QVERIFY(painted.wait(5000));
        QVERIFY(shown.count() > 0 || shown.wait(10000));
        LogRowsView* view = dialog.Text();
        QVERIFY(view->RowCount() >= int(line.size() / kRowBytes));
        QCOMPARE(view->RowText(0), QString(kRowBytes - 2, u'x'));
        QCOMPARE(view->RowText(1), QString::fromUtf8(smile) + QString(kRowBytes - 4, u'x'));
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(view->RowText(view->RowCount() - 1).startsWith(u'x'));
        QCOMPARE(view->toPlainText().size(), qsizetype(line.size() - 4 + 2 + 1));
        QVERIFY(!view->toPlainText().contains(QChar::ReplacementCharacter));
    }

    void missingFileIsSaidInTheView() {
        test::TempDir dir;
        const std::string path = dir.File("missing.log");
        CLogViewDlg dialog(path);
        dialog.show();
        QVERIFY(WaitUntilShown(dialog));
        QCOMPARE(dialog.Text()->toPlainText(),
                 QString::fromStdString("Could not open log '" + path + "'"));
        QVERIFY(dialog.PathField()->text().isEmpty());
        QVERIFY(dialog.RefreshButton()->isEnabled());
    }

    void refreshReadsTheFileAfreshEvenInTheMiddleOfLoading() {
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        const QString first = WriteLog(path, kLargeLog);
        ViewLogWith(path, {[&](CLogViewDlg& dialog) {
                               QVERIFY(WaitUntilOpened(dialog));
                               QVERIFY(dialog.Loading());
                               dialog.RefreshButton()->click();
                               QVERIFY(!dialog.Loading());
                           },
                           [&](CLogViewDlg& dialog) {
                               QVERIFY(!dialog.RefreshRequested());
                               QVERIFY(WaitUntilShown(dialog));
                               // Nothing of the stopped run is mixed in.
                               QCOMPARE(dialog.Text()->toPlainText(), first);
                               std::ofstream(path, std::ios::app) << "added\r\n";
                               dialog.RefreshButton()->click();
                           },
                           [&](CLogViewDlg& dialog) {
                               QVERIFY(WaitUntilShown(dialog));
                               QCOMPARE(dialog.Text()->toPlainText(), first + "added\n");
                               dialog.CloseButton()->click();
                           }});
    }

    void clearLog_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("heldElsewhere");
        QTest::addColumn<bool>("whileLoading");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("answered No") << false << false << false << false;
        QTest::newRow("answered Yes") << true << false << false << true;
        QTest::newRow("file held by a writer") << true << true << false << false;
        // The lock the viewer's own loader holds is no reason to refuse.
        QTest::newRow("viewer still loading") << true << false << true << true;
    }

    void clearLog() {
        QFETCH(bool, answer);
        QFETCH(bool, heldElsewhere);
        QFETCH(bool, whileLoading);
        QFETCH(bool, cleared);
        test::TempDir dir;
        const std::string path = dir.File("error.log");
        QString shown = QStringLiteral("<12/09/2024 16:00:00> down\n");
        if (whileLoading) {
            shown = WriteLog(path, kLargeLog);
        } else {
            WriteFile(path, "<12/09/2024 16:00:00> down\r\n");
        }
        const std::string before = ReadFile(path);
        CLogViewDlg dialog(path);
        dialog.show();
        if (whileLoading) {
            QVERIFY(WaitUntilOpened(dialog));
            QVERIFY(dialog.Loading());
        } else {
            QVERIFY(WaitUntilShown(dialog));
        }
        std::optional<LockedLogFile> writer;
        if (heldElsewhere) {
            writer = LockedLogFile::Open(path, LockedLogFile::Mode::Append);
            QVERIFY(writer.has_value());
        }

        MessageBoxes::SetNextAnswers({answer, true});
        dialog.ClearLogButton()->click();
        writer.reset(); // the view reads the file again for its text

        QStringList expected{"The log will be permanently deleted, Continue?"};
        if (answer && !cleared) {
            expected << QString::fromStdString("Could not clear log file'" + path + "'");
        }
        QCOMPARE(MessageBoxes::TakeShown(), expected);
        QCOMPARE(ReadFile(path), cleared ? std::string() : before);
        // Lines a stopped loader had queued do not come back.
        QTest::qWait(100);
        QCOMPARE(dialog.Text()->toPlainText(), cleared ? QString() : shown);
        QCOMPARE(dialog.PathField()->text(), QString::fromStdString(path));
        QVERIFY(dialog.isVisible());
    }

    void everyWayOutStopsTheLoaderAtOnce_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("result");
        QTest::newRow("Close") << "close" << int(QDialog::Accepted);
        QTest::newRow("Enter") << "enter" << int(QDialog::Accepted);
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
        QTest::newRow("close box") << "closebox" << int(QDialog::Rejected);
        QTest::newRow("Refresh") << "refresh" << int(QDialog::Accepted);
    }

    void everyWayOutStopsTheLoaderAtOnce() {
        QFETCH(QString, way);
        QFETCH(int, result);
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        WriteLog(path, kLargeLog);
        CLogViewDlg dialog(path);
        dialog.show();
        QVERIFY(WaitUntilOpened(dialog));
        QVERIFY(dialog.Loading());

        QElapsedTimer clock;
        clock.start();
        if (way == "close") {
            dialog.CloseButton()->click();
        } else if (way == "enter") {
            QTest::keyClick(&dialog, Qt::Key_Return);
        } else if (way == "escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (way == "closebox") {
            dialog.close();
        } else {
            dialog.RefreshButton()->click();
        }
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.Loading());
        // The file is free again at once.
        QVERIFY(LockedLogFile::Open(path, LockedLogFile::Mode::Append).has_value());
    }

    void destroyedBeforeTheLoaderRuns() {
        test::TempDir dir;
        const std::string path = dir.File("access.log");
        WriteLog(path, kLargeLog);
        for (int i = 0; i < 20; ++i) {
            auto dialog = std::make_unique<CLogViewDlg>(path);
            dialog->show(); // the loader thread is started, perhaps not yet running
            dialog.reset();
        }
        QCoreApplication::processEvents(); // nothing queued may reach a dead dialog
        QVERIFY(LockedLogFile::Open(path, LockedLogFile::Mode::Append).has_value());
    }

    // The viewer takes the log's lock only for each read, so the poll's entries
    // go straight in while it loads; they show at the next Refresh.
    void entryWrittenWhileTheViewerLoadsGoesStraightIn() {
        test::TempDir dir;
        MonitorRecord record;
        record.accessLogPath = dir.File("access.log");
        record.errorLogPath = dir.File("error.log");
        const QString before = WriteLog(record.accessLogPath, kLargeLog);
        SystemClock clock;
        LogWriter writer(record, clock);

        CLogViewDlg dialog(record.accessLogPath);
        dialog.show();
        QVERIFY(WaitUntilOpened(dialog));
        QVERIFY(dialog.Loading());
        // No events are taken meanwhile: the loader soon waits for the view to
        // take its batches, and holds no lock while it waits.
        QThread::msleep(100);
        writer.WriteLog("http://127.0.0.1/ 200 1ms", record.accessLogPath);
        QVERIFY(writer.PendingLogLines().empty());

        QVERIFY(WaitUntilShown(dialog));
        QCOMPARE(dialog.Text()->toPlainText(), before);
        const std::string log = ReadFile(record.accessLogPath);
        QVERIFY(log.find("Missed Entry") == std::string::npos);
        QVERIFY(log.ends_with("> http://127.0.0.1/ 200 1ms\r\n"));
    }
};

QTEST_MAIN(LogViewDialogTest)
#include "test_log_view_dialog.moc"
