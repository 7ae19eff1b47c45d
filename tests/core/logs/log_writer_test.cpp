/*
 * Tests LogWriter, which appends stamped lines to a record's access and error logs and queues the
 * entries it cannot write. Each test builds a LogFixture whose clock moves one minute per Tick, so
 * the stamp of every entry is known before it is written, then compares file bytes or
 * PendingLogLines. Queued entries are written, each with the "Missed Entry: " marker and the new
 * stamp, ahead of the next entry that reaches any log that opens. The cases cover switched-off
 * logs, paths that never open, a lock held by another process, two writing threads, a full device
 * and a file-size limit.
 */
#include "logs/log_writer.h"

#include "app/time_text.h"
#include "logs/log_file.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qova {
namespace {

// Reads in binary mode so the "\r\n" line ends arrive unchanged; a file that cannot be opened
// gives "", which Bodies relies on for a log that was never created.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// stat succeeding is taken as existence, whatever the path's type.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A writer over a record whose logs live in a temporary folder; `Tick` moves the
// clock on so every call has its own stamp.
struct LogFixture {
    // Both logs start inside the temporary folder; tests repoint them or flip their switches after
    // the writer is built, and expect the writer to follow those changes.
    LogFixture() {
        record.accessLogPath = dir.File("access.log");
        record.errorLogPath = dir.File("error.log");
    }
    // The writer reads this same clock, so the stamp returned here is the one the next WriteLog
    // puts on its line; each call is 60 seconds after the previous one.
    std::string Tick() {
        clock.now += 60;
        return LogStamp(clock.now);
    }
    test::TempDir dir;
    MonitorRecord record;
    test::AdvancingClock clock{1'733'760'000};
    // Declared last so the record and clock it is built from are constructed first.
    LogWriter writer{record, clock};
};

TEST(LogWriter, MissedEntriesGoFirstInOrderWithBothStamps) {
    LogFixture f;
    // The folder "later" does not exist yet, so the error log cannot open and the first three
    // entries are queued.
    f.record.errorLogPath = f.dir.File("later/error.log");
    const std::string s1 = f.Tick();
    f.writer.WriteLog("Site unreachable", f.record.errorLogPath);
    const std::string s2 = f.Tick();
    f.writer.WriteLog("second", f.record.errorLogPath);
    const std::string s3 = f.Tick();
    f.writer.WriteLog("third", f.record.errorLogPath);
    // Each queued entry is its original stamp followed directly by its body, oldest first.
    EXPECT_EQ(f.writer.PendingLogLines(),
              std::deque<std::string>({s1 + "Site unreachable", s2 + "second", s3 + "third"}));

    // An empty entry writes nothing, not even the waiting ones.
    ::mkdir(f.dir.File("later").c_str(), 0700);
    // This stamp is unused; the Tick only keeps the later stamps distinct.
    f.Tick();
    f.writer.WriteLog("", f.record.accessLogPath);
    // An empty entry does not even create the file.
    EXPECT_FALSE(Exists(f.record.accessLogPath));
    EXPECT_EQ(f.writer.PendingLogLines().size(), 3u);

    // The next entry to reach any log that opens carries them, whichever log it is.
    const std::string now = f.Tick();
    // Each missed entry gets the current stamp and the marker in front of its own stamp, so its
    // line carries two stamps; the new entry comes last.
    f.writer.WriteLog("200 in 12ms", f.record.accessLogPath);
    EXPECT_EQ(Slurp(f.record.accessLogPath), now + "Missed Entry: " + s1 + "Site unreachable\r\n" +
                                                 now + "Missed Entry: " + s2 + "second\r\n" + now +
                                                 "Missed Entry: " + s3 + "third\r\n" + now +
                                                 "200 in 12ms\r\n");
    EXPECT_TRUE(f.writer.PendingLogLines().empty());

    // The error log now opens and holds only the new line; the missed entries went to the access
    // log and are not repeated.
    const std::string later = f.Tick();
    f.writer.WriteLog("appended", f.record.errorLogPath);
    EXPECT_EQ(Slurp(f.record.errorLogPath), later + "appended\r\n");
}

// Bodies of the lines in a log, stamps removed, joined with "|"; "" when absent.
std::string Bodies(const std::string& path) {
    std::string all = Slurp(path), bodies;
    // Lines are cut at a fixed offset, so this only works while every stamp has the length of
    // LogStamp(0).
    const size_t stampLength = LogStamp(0).size();
    // Text after the last "\r\n" is ignored, so a torn final fragment does not show up here.
    for (size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        // Example: "<stamp>to access\r\n<stamp>to error\r\n" gives "to access|to error".
        bodies += (bodies.empty() ? "" : "|") +
                  all.substr(start + stampLength, end - start - stampLength);
    }
    return bodies;
}

// One table row: the two switches for the record, and whether the error log shares the access
// log's path.
struct SwitchCase {
    const char* name;
    int doAccessLog;
    int doErrorLog;
    bool samePath;
    std::string access; // what the access log file holds afterwards
    // What error.log holds afterwards; "" also when it was never created.
    std::string error;
};

// Test names show the row's name rather than its bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class LogSwitches : public testing::TestWithParam<SwitchCase> {};

// Writes one entry to each log's path and checks both files by their fixed names.
TEST_P(LogSwitches, OnlyEnabledLogsAreWrittenAndDroppedEntriesDoNotWait) {
    const SwitchCase& c = GetParam();
    LogFixture f;
    f.record.doAccessLog = c.doAccessLog;
    f.record.doErrorLog = c.doErrorLog;
    // With a shared path both entries target access.log, so error.log never gets a line.
    if (c.samePath) {
        f.record.errorLogPath = f.record.accessLogPath;
    }
    f.writer.WriteLog("to access", f.record.accessLogPath);
    f.writer.WriteLog("to error", f.record.errorLogPath);
    // Fixed names rather than the record's paths, because with samePath errorLogPath points at
    // access.log.
    EXPECT_EQ(Bodies(f.dir.File("access.log")), c.access);
    EXPECT_EQ(Bodies(f.dir.File("error.log")), c.error);
    // An entry dropped because its log is switched off is not queued either.
    EXPECT_TRUE(f.writer.PendingLogLines().empty());
}

// With one shared path, either switch off leaves the file empty for both entries; the last
// argument names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, LogSwitches,
    testing::Values(SwitchCase{"BothOn", 1, 1, false, "to access", "to error"},
                    SwitchCase{"AccessOff", 0, 1, false, "", "to error"},
                    SwitchCase{"ErrorOff", 1, 0, false, "to access", ""},
                    SwitchCase{"SamePathBothOn", 1, 1, true, "to access|to error", ""},
                    SwitchCase{"SamePathAccessOff", 0, 1, true, "", ""},
                    SwitchCase{"SamePathErrorOff", 1, 0, true, "", ""}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST(LogWriter, PathsThatNeverOpenKeepEveryEntry) {
    LogFixture f;
    // The FIFO has no reader, so opening it for writing must fail straight away rather than wait.
    ASSERT_EQ(::mkfifo(f.dir.File("fifo").c_str(), 0600), 0);
    // A FIFO nobody reads would block the open for ever; it must fail at once.
    for (const std::string& path :
         {std::string(), f.dir.File("no/such/folder.log"), f.dir.Path(), f.dir.File("fifo")}) {
        SCOPED_TRACE("path '" + path + "'");
        // A fresh fixture for each path, so one path's queue never carries into the next.
        LogFixture g;
        g.record.accessLogPath = path;
        const std::string s1 = g.Tick();
        g.writer.WriteLog("one", path);
        const std::string s2 = g.Tick();
        g.writer.WriteLog("two", path);
        // Neither entry is written; both stay queued in order with their own stamps.
        EXPECT_EQ(g.writer.PendingLogLines(), std::deque<std::string>({s1 + "one", s2 + "two"}));
    }
}

TEST(LogWriter, LockHeldByAnotherProcessMakesAMissedEntry) {
    LogFixture f;
    const std::string& path = f.record.accessLogPath;
    const std::string first = f.Tick();
    // Written before the lock is taken, so the file exists and holds exactly one line.
    f.writer.WriteLog("before", path);

    // The child reports through `ready` whether it took the lock, then blocks on `release` until
    // the parent closes its write end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // The child holds the lock for as long as `held` lives, which is until _exit.
        auto held = LockedLogFile::Open(path, LockedLogFile::Mode::Read);
        char state = held ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        (void)!::read(release[0], &state, 1); // until the parent says so, or dies
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char state = 0;
    // Waiting for the child's report makes sure the lock is held before the parent writes.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');

    const std::string locked = f.Tick();
    // The write cannot take the lock, so the entry is queued with its own stamp.
    f.writer.WriteLog("while locked", path);
    EXPECT_EQ(f.writer.PendingLogLines(), std::deque<std::string>({locked + "while locked"}));
    // The viewer and Clear Log meet the same lock; clearing must not empty the file.
    EXPECT_FALSE(LockedLogFile::Open(path, LockedLogFile::Mode::Read));
    // Truncate fails on the lock as well, and the file below still holds its one line.
    EXPECT_FALSE(LockedLogFile::Open(path, LockedLogFile::Mode::Truncate));
    EXPECT_EQ(Slurp(path), first + "before\r\n");

    ::close(release[1]);
    int status = 0;
    // Closing release ends the child's read, the child exits and drops the lock; waitpid reaps it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);

    const std::string after = f.Tick();
    f.writer.WriteLog("after", path);
    // Once the lock is gone, the missed line goes in ahead of the new one.
    EXPECT_EQ(Slurp(path), first + "before\r\n" + after + "Missed Entry: " + locked +
                               "while locked\r\n" + after + "after\r\n");
}

TEST(LogWriter, WritersOnTwoThreadsNeitherLoseNorInterleaveLines) {
    LogFixture f;
    const std::string& path = f.record.accessLogPath;
    constexpr int kEach = 2000;
    // A spin barrier: each thread counts itself in, then waits until both have, so their writes
    // overlap.
    std::atomic<int> started{0};
    auto writeMany = [&](char tag) {
        for (++started; started < 2;) {
        }
        for (int i = 0; i < kEach; ++i) {
            f.writer.WriteLog(std::string(1, tag) + std::to_string(i), path);
        }
    };
    // One writer on a new thread and one on this thread, sharing the same LogWriter.
    std::thread other(writeMany, 'b');
    writeMany('a');
    other.join();

    // Multisets, because the order between threads is free but each of the 4000 bodies must appear
    // exactly once.
    std::multiset<std::string> expected, written;
    for (char tag : {'a', 'b'}) {
        for (int i = 0; i < kEach; ++i) {
            expected.insert(std::string(1, tag) + std::to_string(i));
        }
    }
    std::string bodies = Bodies(path);
    // Splits the joined bodies at '|'; a line mixed from two entries would match no expected body
    // and make the sets differ.
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = bodies.find('|', start);
        written.insert(bodies.substr(start, end - start));
    }
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(f.writer.PendingLogLines().empty());
}

TEST(LogWriter, FailedWritesOnAFullDeviceKeepTheEntries) {
    // /dev/full lets writes open but fails every write, which is how an open log whose writes fail
    // is produced.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no writable /dev/full";
    }
    LogFixture f;
    f.record.accessLogPath = "/dev/full";
    // The error log sits under a folder that never exists, so that log never opens.
    f.record.errorLogPath = f.dir.File("missing/error.log");

    const std::string s0 = f.Tick();
    f.writer.WriteLog("e0", f.record.accessLogPath); // opens, then the write fails
    const std::string s1 = f.Tick();
    f.writer.WriteLog("m1", f.record.errorLogPath); // never opens
    // Trace: e0 is queued, then m1 behind it; at s2 the retry of e0 fails and moves it behind m1,
    // and e2 joins the end.
    const std::string s2 = f.Tick();
    f.writer.WriteLog("e2", f.record.accessLogPath); // the first missed entry fails
    // The missed entry that failed goes behind the others, and the new one waits too.
    EXPECT_EQ(f.writer.PendingLogLines(),
              std::deque<std::string>({s1 + "m1", s0 + "e0", s2 + "e2"}));

    // A real file, so the queue can drain.
    f.record.accessLogPath = f.dir.File("access.log");
    const std::string s3 = f.Tick();
    f.writer.WriteLog("a3", f.record.accessLogPath);
    // The missed entries come out in queue order, then the new one.
    EXPECT_EQ(Slurp(f.record.accessLogPath), s3 + "Missed Entry: " + s1 + "m1\r\n" + s3 +
                                                 "Missed Entry: " + s0 + "e0\r\n" + s3 +
                                                 "Missed Entry: " + s2 + "e2\r\n" + s3 + "a3\r\n");
    EXPECT_TRUE(f.writer.PendingLogLines().empty());
}

// A size limit lets part of a line through before the write fails: the fragment is
// cut away, so the entry appears once, whole, when it is written later.
void WriteAgainstASizeLimit() {
    LogFixture f;
    const std::string& path = f.record.accessLogPath;
    const std::string s1 = f.Tick();
    f.writer.WriteLog("fits", path);
    // The exact bytes the file holds after the first write; the limit below is counted from this
    // size.
    const std::string firstLine = s1 + "fits\r\n";

    // Ignored, so a write past the limit fails with an error instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    // Only ten more bytes fit, and the next line is far longer, so its write is cut part way.
    limit.rlim_cur = firstLine.size() + 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string s2 = f.Tick();
    f.writer.WriteLog("a line far longer than the ten bytes left", path);
    // cut: the partial bytes were removed and the file is back to its first line.
    const bool cut = Slurp(path) == firstLine;
    // kept: the failed entry waits with its original stamp.
    const bool kept = f.writer.PendingLogLines() ==
                      std::deque<std::string>({s2 + "a line far longer than the ten bytes left"});

    // The saved soft limit goes back, so the next write can succeed.
    limit.rlim_cur = unlimited;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string s3 = f.Tick();
    f.writer.WriteLog("next", path);
    const bool whole = Slurp(path) == firstLine + s3 + "Missed Entry: " + s2 +
                                          "a line far longer than the ten bytes left\r\n" + s3 +
                                          "next\r\n";
    // Prints the three flags for EXPECT_EXIT to match on stderr; the exit code is 0 only when all
    // three hold.
    std::fprintf(stderr, "cut=%d kept=%d whole=%d\n", cut, kept, whole);
    std::exit(cut && kept && whole ? 0 : 1);
}

TEST(LogWriter, TornLineUnderASizeLimitIsCutAwayAndKept) {
    // In a child, so that the limit and the ignored signal stay there.
    EXPECT_EXIT(WriteAgainstASizeLimit(), testing::ExitedWithCode(0), "cut=1 kept=1 whole=1");
}

} // namespace
} // namespace qova
