// The log viewer on a large log, next to the fastest way a text view can show
// the same text laid out the same way: all of it set in one call.
//
//   log_view_bench generate FILE LINES   writes a log of LINES short lines
//   log_view_bench wide FILE MB LENGTH   writes MB MiB of lines LENGTH bytes long
//   log_view_bench viewer FILE           the log viewer dialog loads FILE
//   log_view_bench onecall FILE          FILE read whole, cut into the viewer's
//                                        rows, and set in one call
//
// Each measuring mode prints one line: first_ms whole_ms stall_ms peak_kb base_kb
// (time to the first lines shown, time to the whole file shown, the longest
// time the event loop did not turn, the peak resident memory and the resident
// memory before the log was touched).
#include "log_rows_view.h"
#include "log_view_dialog.h"
#include "logs/log_reader.h"
#include "stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>

namespace {

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

int Generate(const char* path, long lines) {
    std::ofstream out(path, std::ios::binary);
    const char* addresses[] = {"http://www.example.org/", "http://shop.example.com/cart/view",
                               "https://status.example.net:8443/health"};
    char line[160];
    for (long i = 0; i < lines; ++i) {
        int n = std::snprintf(line, sizeof line,
                              "<12/09/2024 %02ld:%02ld:%02ld> %s answered 200 in %ld.%02ldms "
                              "#%ld\r\n",
                              (i / 3600) % 24, (i / 60) % 60, i % 60, addresses[i % 3],
                              100 + (i * 7919) % 9000, i % 100, i);
        out.write(line, n);
    }
    return out ? 0 : 1;
}

// Lines of `length` bytes (line end included) up to `megabytes` MiB; one
// line of the whole size when `length` is 0.
int GenerateWide(const char* path, long megabytes, long length) {
    std::ofstream out(path, std::ios::binary);
    const long total = megabytes * 1024 * 1024;
    if (length <= 0) {
        length = total;
    }
    std::string line;
    for (long i = 0; static_cast<long>(line.size()) < length - 2; ++i) {
        line += "word" + std::to_string(i % 1000) + ' ';
    }
    line.resize(static_cast<std::size_t>(length - 2));
    line += "\r\n";
    for (long written = 0; written < total; written += length) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    return out ? 0 : 1;
}

// The text the viewer shows for `bytes`: each row on a line of its own.
std::string AsRows(const std::string& bytes) {
    std::string rows;
    rows.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t newline = bytes.find('\n', at);
        std::size_t end = newline == std::string::npos ? bytes.size() : newline;
        std::string_view line(bytes.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        while (line.size() > qova::kRowBytes) {
            std::size_t cut = qova::RowCut(line, qova::kRowBytes);
            rows += qova::LogRowText(line.substr(0, cut)) + '\n';
            line.remove_prefix(cut);
        }
        rows += qova::LogRowText(line) + '\n';
        at = end + 1;
    }
    return rows;
}

void Report(qint64 first, qint64 whole, qint64 stall, long base) {
    std::cout << first << ' ' << whole << ' ' << stall << ' ' << PeakKb() << ' ' << base << '\n';
}

int Viewer(const std::string& path) {
    {
        // The reference's view is shown and painted before its clock starts;
        // so are a first viewer's window and fonts, on an empty log.
        const std::string empty = path + ".empty";
        std::ofstream{empty};
        qova::desktop::CLogViewDlg warm(empty);
        warm.resize(900, 600);
        QSignalSpy shown(&warm, &qova::desktop::CLogViewDlg::LogShown);
        warm.show();
        shown.wait(5000);
        warm.Text()->viewport()->repaint();
        std::remove(empty.c_str());
    }
    qova::desktop::CLogViewDlg dialog(path);
    dialog.resize(900, 600);
    QCoreApplication::processEvents();
    const long base = CurrentKb();

    qova::bench::StallMeter stall(1);
    QElapsedTimer clock;
    qint64 first = -1;
    qint64 whole = -1;
    // The first lines count once they are painted, not when the view is cleared.
    QObject::connect(dialog.Text(), &qova::desktop::LogRowsView::rowsPainted, [&](int rows) {
        if (first < 0 && rows > 0) {
            first = clock.elapsed();
        }
    });
    QObject::connect(&dialog, &qova::desktop::CLogViewDlg::LogShown, [&] {
        dialog.Text()->viewport()->repaint();
        whole = clock.elapsed();
        QCoreApplication::quit();
    });
    clock.start();
    stall.Start();
    dialog.show();
    QApplication::exec();
    Report(first, whole, stall.Longest(), base);
    return whole >= 0 ? 0 : 1;
}

int OneCall(const std::string& path) {
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    view.setUndoRedoEnabled(false);
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();
    const long base = CurrentKb();

    qova::bench::StallMeter stall(1);
    QElapsedTimer clock;
    qint64 whole = -1;
    QTimer::singleShot(0, [&] {
        clock.start();
        std::string rows;
        {
            std::ifstream in(path, std::ios::binary);
            rows = AsRows(std::string((std::istreambuf_iterator<char>(in)), {}));
        }
        view.setPlainText(QString::fromUtf8(rows.data(), qsizetype(rows.size())));
        view.viewport()->repaint();
        whole = clock.elapsed();
        stall.Tick(); // the call itself is the stall
        QTimer::singleShot(0, &QCoreApplication::quit);
    });
    stall.Start();
    QApplication::exec();
    Report(whole, whole, stall.Longest(), base);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "generate") {
        return Generate(argv[2], std::atol(argv[3]));
    }
    if (argc == 5 && std::string(argv[1]) == "wide") {
        return GenerateWide(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    }
    if (argc != 3) {
        std::cerr << "usage: log_view_bench generate FILE LINES | wide FILE MB LENGTH | "
                     "viewer FILE | onecall FILE\n";
        return 2;
    }
    QApplication app(argc, argv);
    std::string mode = argv[1];
    if (mode == "viewer") {
        return Viewer(argv[2]);
    }
    if (mode == "onecall") {
        return OneCall(argv[2]);
    }
    return 2;
}
