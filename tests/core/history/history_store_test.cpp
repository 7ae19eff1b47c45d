#include "app/mask_password.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qova {
namespace {

using test::kMinuteMs;
using test::Poll;
using test::T0;
using V = Verdict;

TEST(MaskPassword, HidesOnlyThePasswordOfTheUserPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@example.com/x", "https://user:***@example.com/x"},
        {"user:p@ss@example.com:8080/", "user:***@example.com:8080/"},
        {"http://user@example.com/", "http://user@example.com/"},
        {"http://example.com/a:b@c", "http://example.com/a:b@c"},
        {"http://example.com:8080/?to=a@b", "http://example.com:8080/?to=a@b"},
        {"example.com", "example.com"},
        {"", ""},
    };
    for (const auto& [address, masked] : cases) {
        EXPECT_EQ(MaskPassword(address), masked) << address;
    }
}

TEST(HistoryStore, FileIsPrivateWalAndFoundThroughTheEnvironment) {
    test::TempDir dir;
    test::ScopedEnv history("QOVA_HISTORY");
    test::ScopedEnv state("XDG_STATE_HOME");
    history.Unset();
    state.Set(dir.Path());
    EXPECT_EQ(HistoryStore::DefaultPath(), dir.Path() + "/Halvorind/QOVA/history.db");
    history.Set(dir.File("h.db"));
    EXPECT_EQ(HistoryStore::DefaultPath(), dir.File("h.db"));

    HistoryStore store(HistoryStore::DefaultPath());
    ASSERT_TRUE(store.IsOpen());
    ASSERT_EQ(store.Write({Poll(T0(), V::Good, 10)}), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("h.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(dir.File("h.db-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(HistoryStore, DamagedFileIsKeptAsideAndAFreshOneStarted) {
    test::TempDir dir;
    std::ofstream(dir.File("history.db")) << std::string(8192, 'x');
    HistoryStore store(dir.File("history.db"));
    ASSERT_TRUE(store.IsOpen()) << store.LastError();
    ASSERT_TRUE(store.MovedAside());
    std::ifstream aside(*store.MovedAside());
    std::string kept;
    std::getline(aside, kept);
    EXPECT_EQ(kept, std::string(8192, 'x'));
    EXPECT_EQ(store.Write({Poll(T0(), V::Good, 10)}), 1u);
}

TEST(HistoryStore, KeepsEveryFieldAndNeverTakesARecordTwice) {
    test::TempDir dir;
    HistoryStore store(dir.File("history.db"));
    HistoryRecord r = Poll(T0() + 1234, V::Slow, 812, "200");
    r.phases = {1.5, 20.25, 60.125, 700.001, 812.5};
    r.reasonCode = "";
    r.remoteIp = "::1";
    r.certDaysLeft = -3;
    ASSERT_EQ(store.Write({r, r}), 1u);
    ASSERT_EQ(store.Write({r}), 0u);
    auto back = store.Records(r.address, T0(), T0() + kMinuteMs);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].utcMs, r.utcMs);
    EXPECT_EQ(back[0].verdict, V::Slow);
    EXPECT_EQ(back[0].loadMs, 812);
    EXPECT_DOUBLE_EQ(back[0].phases.starttransferMs, 700.001);
    EXPECT_EQ(back[0].remoteIp, "::1");
    EXPECT_EQ(back[0].certDaysLeft, -3);
    EXPECT_EQ(store.Hours(r.address, T0(), T0() + kMinuteMs).at(T0()).polls, 1);
}

TEST(HistoryRecorder, RecordsThePollWithThePasswordMasked) {
    test::TempDir dir;
    HistoryStore store(dir.File("history.db"));
    HistoryRecorder recorder(
        store, [] { return 400; }, [](const std::string&) {});
    PollReport report;
    report.probed = true;
    report.address = "https://me:pw@a.test/";
    report.utcMs = T0();
    report.result.loadTime = 42;
    report.result.status = "200";
    report.verdict = V::Good;
    report.result.reason = ProbeReason::None;
    report.result.remoteIp = "127.0.0.1";
    recorder.PollRecorded(report);
    report.probed = false; // an abandoned poll leaves no record
    report.utcMs += 1;
    recorder.PollRecorded(report);
    EXPECT_EQ(store.Addresses(), std::vector<std::string>{"https://me:***@a.test/"});
    auto records = store.Records("https://me:***@a.test/", T0(), T0() + 10);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].loadMs, 42);
    EXPECT_EQ(records[0].remoteIp, "127.0.0.1");
}

// Each trouble is told once; the polls made meanwhile are written once the
// history can be written again, and polling is never held longer than the
// busy time-out.
class HistoryTrouble : public ::testing::Test {
  protected:
    void Poll3(HistoryRecorder& recorder, std::int64_t first) {
        for (int i = 0; i < 3; ++i) {
            auto started = std::chrono::steady_clock::now();
            recorder.Record(Poll(first + i * kMinuteMs, V::Good, 10));
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        }
    }
    std::vector<std::string> told;
    HistoryRecorder::Tell tell = [this](const std::string& m) { told.push_back(m); };
    test::TempDir dir;
};

TEST_F(HistoryTrouble, FileThatCannotBeOpened) {
    // A file where the history's folder should be.
    std::ofstream(dir.File("state")) << "x";
    HistoryStore store(dir.File("state/history.db"), 50);
    EXPECT_FALSE(store.IsOpen());
    HistoryRecorder recorder(
        store, [] { return 0; }, tell);
    Poll3(recorder, T0());
    EXPECT_EQ(recorder.Waiting(), 3u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("cannot be written"), std::string::npos);

    ::unlink(dir.File("state").c_str());
    recorder.Record(Poll(T0() + 10 * kMinuteMs, V::Good, 10));
    EXPECT_EQ(recorder.Waiting(), 0u);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(store.Records("http://a.test/", T0(), T0() + 60 * kMinuteMs).size(), 4u);
}

TEST_F(HistoryTrouble, DatabaseLockedByAnotherProgram) {
    HistoryStore store(dir.File("history.db"), 50);
    HistoryRecorder recorder(
        store, [] { return 0; }, tell);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("history.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Poll3(recorder, T0());
    EXPECT_EQ(recorder.Waiting(), 3u);
    EXPECT_EQ(told.size(), 1u);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    recorder.Record(Poll(T0() + 10 * kMinuteMs, V::Good, 10));
    EXPECT_EQ(recorder.Waiting(), 0u);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(store.Hours("http://a.test/", T0(), T0() + 60 * kMinuteMs).at(T0()).polls, 4);
}

TEST_F(HistoryTrouble, DiskFull) {
    HistoryStore store(dir.File("history.db"), 50);
    HistoryRecorder recorder(
        store, [] { return 0; }, tell);
    recorder.Record(Poll(T0() - kMinuteMs, V::Good, 10));
    // The file-size limit fails every write past it as a full disk would.
    auto old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    Poll3(recorder, T0());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_EQ(recorder.Waiting(), 3u);
    EXPECT_EQ(told.size(), 1u);
    recorder.Record(Poll(T0() + 10 * kMinuteMs, V::Good, 10));
    EXPECT_EQ(recorder.Waiting(), 0u);
    EXPECT_EQ(store.Records("http://a.test/", T0() - kMinuteMs, T0() + 60 * kMinuteMs).size(), 5u);
}

TEST(HistoryRecorder, RemovesOldPollsABatchAtATime) {
    test::TempDir dir;
    HistoryStore store(dir.File("history.db"));
    const std::int64_t now = T0() + 400LL * 24 * 60 * kMinuteMs;
    std::vector<HistoryRecord> old;
    for (int i = 0; i < 5000; ++i) {
        old.push_back(Poll(T0() + i * kMinuteMs, V::Good, 10));
    }
    ASSERT_EQ(store.Write(old), 5000u);
    int days = 0;
    HistoryRecorder recorder(
        store, [&days] { return days; }, [](const std::string&) {});
    recorder.Record(Poll(now, V::Good, 10));
    EXPECT_EQ(store.Records("http://a.test/", 0, now + 1).size(), 5001u); // 0 keeps all
    days = 30;
    std::vector<size_t> left;
    for (int i = 1; i <= 4; ++i) {
        recorder.Record(Poll(now + i * kMinuteMs, V::Good, 10));
        left.push_back(store.Records("http://a.test/", 0, now).size());
    }
    EXPECT_EQ(left, (std::vector<size_t>{3000, 1000, 0, 0}));
    EXPECT_TRUE(store.Hours("http://a.test/", 0, now - 30LL * 24 * 60 * kMinuteMs).empty());
    EXPECT_EQ(store.Records("http://a.test/", now, now + kMinuteMs * 10).size(), 5u);
}

} // namespace
} // namespace qova
