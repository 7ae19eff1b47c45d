// The history's costs on a year of polls, each next to its reference:
//   history_bench insert DB ADDRESS N   N polls appended one by one through the
//                                       recorder (raw record, roll-up, retention
//                                       check), against a bare one-row insert
//   history_bench view DB ADDRESS       the history view opened on 1 year, against
//                                       reading that year's raw records
// Times are printed as medians and 95th percentiles in milliseconds.
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history_dialog.h"

#include <QApplication>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qova;
using Steady = std::chrono::steady_clock;

namespace {

double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Returns the newest poll time in ms. An empty table still yields one row, whose NULL max reads as
// 0, so an empty history starts at 0 + 60000.
std::int64_t LastTime(const std::string& db) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT max(time_ms) FROM poll", -1, &st, nullptr);
    std::int64_t last = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return last;
}

int Insert(const std::string& db, const std::string& address, int n) {
    // Appended polls start one minute after the newest stored one and stay a minute apart. The
    // reference loop continues from the same t, so its rows come after the recorder's rows.
    std::int64_t t = LastTime(db) + 60000;
    std::vector<double> ours;
    {
        HistoryStore store(db);
        // The recorder gets a constant 400 from its first callback and prints its messages to
        // stderr.
        HistoryRecorder recorder(
            store, [] { return 400; },
            [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
        for (int i = 0; i < n; ++i, t += 60000) {
            HistoryRecord r;
            r.utcMs = t;
            r.address = address;
            r.verdict = Verdict::Good;
            r.status = "200";
            // Load times cycle through 100..149, so consecutive records are not identical.
            r.loadMs = 100 + i % 50;
            // The phases are in ms. The reference row stores the same values in microseconds, e.g.
            // 1.2 → 1200 and 90.25 → 90250.
            r.phases = {1.2, 10.5, 0, 90.25, 100.5};
            r.remoteIp = "127.0.0.1";
            // Only Record is timed; building the record stays outside the clock.
            auto start = Steady::now();
            recorder.Record(r);
            ours.push_back(Ms(Steady::now() - start));
        }
    }
    // The reference: the same row in its own transaction, no roll-up, on the same file.
    std::vector<double> bare;
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_exec(h, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // The statement is prepared once and reused. Address id 1, verdict 0 and the phase columns are
    // fixed; only the time and the load vary.
    sqlite3_prepare_v2(h,
                       "INSERT INTO poll(address_id, time_ms, verdict, status, load_ms,"
                       " namelookup_us, connect_us, appconnect_us, starttransfer_us, total_us,"
                       " reason, remote_ip) VALUES(1, ?1, 0, '200', ?2, 1200, 10500, 0, 90250,"
                       " 100500, '', '127.0.0.1')",
                       -1, &st, nullptr);
    for (int i = 0; i < n; ++i, t += 60000) {
        auto start = Steady::now();
        // Each sample includes taking the write lock with BEGIN IMMEDIATE and the COMMIT, one
        // transaction per row.
        sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(st, 1, t);
        sqlite3_bind_double(st, 2, 100 + i % 50);
        sqlite3_step(st);
        // The reset lets the next iteration step the statement again with new bindings.
        sqlite3_reset(st);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        bare.push_back(Ms(Steady::now() - start));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    std::printf("insert per poll (%d polls): qova p50 %.3f ms p95 %.3f ms | bare row insert p50 "
                "%.3f ms p95 %.3f ms\n",
                n, Quantile(ours, 0.5), Quantile(ours, 0.95), Quantile(bare, 0.5),
                Quantile(bare, 0.95));
    return 0;
}

// The QApplication must exist before the dialog's widgets are built. Seven rounds alternate the
// dialog and the raw read.
int View(int argc, char** argv, const std::string& db, const std::string& address) {
    QApplication app(argc, argv);
    std::vector<double> opens;
    std::vector<double> raw;
    for (int run = 0; run < 7; ++run) {
        auto start = Steady::now();
        {
            // The timed scope covers the dialog's construction, SelectSpan(3) and its destruction.
            desktop::CHistoryDlg dialog(QString::fromStdString(address), db);
            dialog.SelectSpan(3);
        }
        opens.push_back(Ms(Steady::now() - start));
        start = Steady::now();
        {
            HistoryStore store(db);
            // The window ends 1 ms past the newest poll and reaches back 365 × 86,400,000 =
            // 31,536,000,000 ms. LastTime's own open and query fall inside this timed part.
            std::int64_t now = LastTime(db) + 1;
            size_t n = store.Records(address, now - 365LL * 86400000, now).size();
            // An empty result is only reported; the round's time is still kept.
            if (n == 0) {
                std::fprintf(stderr, "no records\n");
            }
        }
        raw.push_back(Ms(Steady::now() - start));
    }
    // With seven runs, Quantile's index is 0.5 × 6 = 3, the middle sample.
    std::printf("history view on 1 year: open + 1 year shown median %.1f ms | reading the raw "
                "records of that year median %.1f ms\n",
                Quantile(opens, 0.5), Quantile(raw, 0.5));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "insert") == 0) {
        return Insert(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (argc == 4 && std::strcmp(argv[1], "view") == 0) {
        return View(argc, argv, argv[2], argv[3]);
    }
    std::fputs("usage: history_bench insert DB ADDRESS N | view DB ADDRESS\n", stderr);
    return 2;
}
