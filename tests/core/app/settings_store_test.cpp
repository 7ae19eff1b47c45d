/*
 * Each test opens stores on a file in a fresh temporary folder and checks what reads return after
 * writes, reopenings, damage or a held lock. The helpers FillStore, DamageLeafPages and
 * OtherProgram reach the same file straight through sqlite, as another program would, to fill it,
 * damage it or lock it.
 */
#include "app/settings_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qova {
namespace {

TEST(SettingsStore, EmptyStoreGivesDefaults) {
    test::TempDir dir;
    SettingsStore store(dir.File("settings.db"));
    ASSERT_TRUE(store.IsOpen());
    // A store with no rows answers every read with the caller's default, whether the section is
    // Settings or an address.
    EXPECT_EQ(store.GetProfileInt("Settings", "Interval", 15), 15);
    EXPECT_EQ(store.GetProfileString("Settings", "SMTPName", "QOVA"), "QOVA");
    EXPECT_EQ(store.GetProfileString("http://a/", "allTimeMin", "-99"), "-99");
}

TEST(SettingsStore, NamesCompareWithoutLetterCaseButAddressesStayApart) {
    test::TempDir dir;
    SettingsStore store(dir.File("settings.db"));
    EXPECT_TRUE(store.WriteProfileInt("Settings", "Interval", 7));
    EXPECT_EQ(store.GetProfileInt("settings", "INTERVAL", 15), 7);
    // A write spelled in other letter case replaces the one value rather than adding a second.
    store.WriteProfileInt("SETTINGS", "interval", 9);
    EXPECT_EQ(store.GetProfileInt("Settings", "Interval", 15), 9);

    store.WriteProfileString("example.com", "allTimeMin", "250");
    // Addresses as sections compare as whole texts: without the scheme the section is a different
    // one, while letter case still does not matter.
    EXPECT_EQ(store.GetProfileString("http://example.com", "allTimeMin", "-99"), "-99");
    EXPECT_EQ(store.GetProfileString("EXAMPLE.COM", "ALLTIMEMIN", "-99"), "250");
}

TEST(SettingsStore, ValueOfTheOtherKindReadsAsDefault) {
    test::TempDir dir;
    SettingsStore store(dir.File("settings.db"));
    store.WriteProfileString("Settings", "Interval", "20");
    // A value read as the other kind gives the default, not a conversion; writing the int then
    // replaces the string under the same name.
    EXPECT_EQ(store.GetProfileInt("Settings", "Interval", 15), 15);
    store.WriteProfileInt("Settings", "Interval", 20);
    EXPECT_EQ(store.GetProfileString("Settings", "Interval", "x"), "x");
    EXPECT_EQ(store.GetProfileInt("Settings", "Interval", 15), 20);
}

TEST(SettingsStore, TextsKeepEveryByteAndValuesSurviveReopening) {
    test::TempDir dir;
    // The explicit length keeps the embedded NUL, where a plain literal would end the string;
    // backslash, a high byte, CR, LF and quotes ride along.
    const std::string odd("a\\b\0c\xff\r\n 'quote' \"dq\"", 19);
    {
        SettingsStore store(dir.File("settings.db"));
        store.WriteProfileString("Location", "0", odd);
        store.WriteProfileString("Location", "1", "");
        // The lowest int, spelled so that the literal stays an int.
        store.WriteProfileInt("Settings", "LocX", -2147483647 - 1);
    }
    SettingsStore again(dir.File("settings.db"));
    EXPECT_EQ(again.GetProfileString("Location", "0", ""), odd);
    // An empty text is a stored value: it reads back empty, not as the default.
    EXPECT_EQ(again.GetProfileString("Location", "1", "missing"), "");
    EXPECT_EQ(again.GetProfileInt("Settings", "LocX", 0), -2147483647 - 1);
}

TEST(SettingsStore, FileIsPrivateAndFoldersAreCreated) {
    test::TempDir dir;
    // Neither folder exists yet, so the store must make both.
    std::string path = dir.File("a/b/settings.db");
    SettingsStore store(path);
    ASSERT_TRUE(store.IsOpen());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsStore, AnotherProcessSeesEachWriteAtItsNextRead) {
    test::TempDir dir;
    std::string path = dir.File("settings.db");
    SettingsStore parent(path);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    // Parent and child each open their own store on one file and take turns through two pipes, so
    // every read comes after the other side's write.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips the test framework's exit handlers in the forked
    // copy; its exit code names the failing step, and the parent expects 0.
    if (pid == 0) {
        SettingsStore child(path);
        char c;
        for (int round = 1; round <= 3; ++round) {
            if (::read(toChild[0], &c, 1) != 1) {
                ::_exit(10);
            }
            // The parent wrote `round`; answer with round * 10.
            if (child.GetProfileInt("Settings", "NumOpen", 0) != round) {
                ::_exit(20 + round);
            }
            child.WriteProfileInt("Settings", "NumOpen", round * 10);
            if (::write(toParent[1], "k", 1) != 1) {
                ::_exit(11);
            }
        }
        ::_exit(0);
    }
    char c;
    for (int round = 1; round <= 3; ++round) {
        // Each round the parent writes the round number, waits for the child to answer with ten
        // times that, and must read the answer without reopening its store.
        parent.WriteProfileInt("Settings", "NumOpen", round);
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        ASSERT_EQ(::read(toParent[0], &c, 1), 1);
        EXPECT_EQ(parent.GetProfileInt("Settings", "NumOpen", 0), round * 10);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SettingsStore, DamagedFileIsMovedAsideNotDeleted) {
    test::TempDir dir;
    std::string path = dir.File("settings.db");
    {
        std::ofstream junk(path, std::ios::binary);
        // A file of 4096 letters is not a database: the store keeps it untouched under another
        // name and starts an empty store that takes writes.
        junk << std::string(4096, 'x');
    }
    SettingsStore store(path);
    ASSERT_TRUE(store.IsOpen());
    ASSERT_TRUE(store.MovedAside().has_value());
    std::ifstream kept(*store.MovedAside(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, std::string(4096, 'x'));
    EXPECT_TRUE(store.WriteProfileInt("Settings", "Interval", 3));
    EXPECT_EQ(store.GetProfileInt("Settings", "Interval", 15), 3);
}

std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Fills a store with enough rows for the table to spread over many pages, and
// leaves every change in the main file (no write-ahead log left over).
void FillStore(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // 300 rows with 100-digit values fill many pages; the TRUNCATE checkpoint moves the log into
    // the main file, so the damage below hits the real rows.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE IF NOT EXISTS profile(section TEXT NOT NULL COLLATE "
                           "NOCASE, name TEXT NOT NULL COLLATE NOCASE, kind INTEGER NOT NULL, "
                           "value, PRIMARY KEY(section, name)) WITHOUT ROWID;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 300) INSERT OR REPLACE INTO profile "
                           "SELECT 'http://site' || i || '/', 'allTimeMin', 1, "
                           "printf('%0100d', i) FROM n;"
                           "PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// Overwrites every page after the second with junk: the header and the
// table's root stay good, the leaves holding the rows do not.
void DamageLeafPages(const std::string& path) {
    std::string content = FileContent(path);
    ASSERT_GT(content.size(), 4u * 4096u);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // Assumes sqlite's default page size of 4096; the check above leaves more than two pages to
    // overwrite.
    file.seekp(2 * 4096);
    file << std::string(content.size() - 2 * 4096, '\x5a');
}

TEST(SettingsStore, DamagedPageInAGoodFileIsFoundAtOpen) {
    test::TempDir dir;
    std::string path = dir.File("settings.db");
    FillStore(path);
    DamageLeafPages(path);
    // Kept so it can be compared with the file that is moved aside.
    const std::string damaged = FileContent(path);

    SettingsStore store(path);
    ASSERT_TRUE(store.IsOpen());
    ASSERT_TRUE(store.MovedAside().has_value());
    EXPECT_EQ(FileContent(*store.MovedAside()), damaged);
    EXPECT_NE(store.DamageNotice().find("was damaged: it was moved to " + *store.MovedAside()),
              std::string::npos);
    EXPECT_TRUE(store.WriteProfileString("Settings", "SMTP", "mail.example.org"));
    EXPECT_EQ(store.GetProfileString("Settings", "SMTP", ""), "mail.example.org");
}

TEST(SettingsStore, DamageMetWhileRunningStartsAfreshAndIsToldOnce) {
    test::TempDir dir;
    std::string path = dir.File("settings.db");
    SettingsStore store(path);
    ASSERT_TRUE(store.IsOpen());
    EXPECT_EQ(store.DamageNotice(), "");
    std::vector<std::string> told;
    store.SetDamageListener([&told](const std::string& line) { told.push_back(line); });

    // Another program fills and then damages the file under the open store.
    FillStore(path);
    DamageLeafPages(path);
    // Damage found on a read turns that read into the default and tells the listener once, in the
    // same text as DamageNotice.
    EXPECT_EQ(store.GetProfileString("http://site150/", "allTimeMin", "-99"), "-99");
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(store.MovedAside().has_value());
    EXPECT_EQ(told[0], store.DamageNotice());

    // The fresh store takes writes again, and nothing more is told.
    EXPECT_TRUE(store.WriteProfileInt("http://site150/", "Warned", 1));
    EXPECT_EQ(store.GetProfileInt("http://site150/", "Warned", 0), 1);
    EXPECT_EQ(told.size(), 1u);
    SettingsStore again(path);
    // Reopening finds the fresh file good, so nothing is moved aside, and the write made after the
    // damage is there.
    EXPECT_FALSE(again.MovedAside().has_value());
    EXPECT_EQ(again.GetProfileInt("http://site150/", "Warned", 0), 1);
}

// Another program's connection that can hold the store's write lock.
struct OtherProgram {
    sqlite3* db = nullptr;
    // A connection of its own, so the locks it takes compete with the store's as a separate
    // program's would; Int gives -1 where the row is missing.
    explicit OtherProgram(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~OtherProgram() { sqlite3_close(db); }
    bool Run(const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    int Int(const char* section, const char* name) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM profile WHERE section=?1 AND name=?2", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, section, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, name, -1, SQLITE_STATIC);
        int value = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return value;
    }
};

TEST(SettingsStore, WritesWhileAnotherProgramHoldsTheLockAreKeptAndWrittenLater) {
    test::TempDir dir;
    std::string path = dir.File("settings.db");
    auto store = std::make_unique<SettingsStore>(path);
    store->WriteProfileInt("http://site/", "Warned", 0);
    OtherProgram other(path);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT.
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));

    // A dialog's worth of writes neither waits for the lock once per value nor
    // loses one; this process reads its own writes at once.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(store->WriteProfileInt("Settings", ("Value" + std::to_string(i)).c_str(), i));
    }
    EXPECT_TRUE(store->WriteProfileInt("http://site/", "Warned", 1));
    // Eleven writes in under two seconds show that the store does not wait out the lock once per
    // write.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(store->HasPendingWrites());
    EXPECT_EQ(store->GetProfileInt("HTTP://SITE/", "warned", 0), 1);
    EXPECT_EQ(store->GetProfileInt("Settings", "Value7", -1), 7);
    // Kept values follow the kind rule too: the int Value7 reads as the default text.
    EXPECT_EQ(store->GetProfileString("Settings", "Value7", "text"), "text");
    // A flush allowed no waiting fails while the lock is held.
    EXPECT_FALSE(store->Flush(std::chrono::milliseconds(0)));

    // Once the lock is free, the next write takes the kept ones along.
    ASSERT_TRUE(other.Run("COMMIT"));
    // Freeing the lock writes nothing by itself: the file still holds the 0 from before.
    EXPECT_EQ(other.Int("http://site/", "Warned"), 0);
    // Over a second passes before the write that is to carry the kept values along.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(store->WriteProfileInt("Settings", "Later", 1));
    EXPECT_FALSE(store->HasPendingWrites());
    EXPECT_EQ(other.Int("http://site/", "Warned"), 1);
    EXPECT_EQ(other.Int("Settings", "Value9"), 9);

    // And closing the store writes what is still kept.
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    store->WriteProfileInt("Settings", "AtClose", 5);
    ASSERT_TRUE(other.Run("COMMIT"));
    store.reset();
    EXPECT_EQ(other.Int("Settings", "AtClose"), 5);
}

TEST(SettingsStore, UnopenableStoreWorksOnDefaults) {
    // A folder under /proc cannot be made, so the store never opens: writes report failure and
    // reads give defaults.
    SettingsStore store("/proc/qova-cannot-be-here/settings.db");
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.WriteProfileInt("Settings", "Interval", 3));
    EXPECT_EQ(store.GetProfileInt("Settings", "Interval", 15), 15);
    EXPECT_EQ(store.GetProfileString("Settings", "SMTP", "d"), "d");
}

} // namespace
} // namespace qova
