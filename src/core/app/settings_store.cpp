#include "app/settings_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qova {
namespace {

constexpr int kIntKind = 0;
constexpr int kTextKind = 1;
using Steady = std::chrono::steady_clock;

// How long a write waits for another program's write lock before its value is
// kept in memory instead: short, since the window's thread writes too.
constexpr int kBusyMs = 100;
// After a refusal, writes go straight to memory for this long.
constexpr auto kRetryPause = std::chrono::seconds(1);

// Creates every missing folder of `path`'s parent, private to the user.
void MakeParentFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

std::string TimeSuffix() {
    char text[32] = {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool IsDamage(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's own check of every page and record, short of cross-checking indexes:
// a good header over a damaged page opens fine and fails only at the first
// read or write that reaches that page, long after start-up.
int QuickCheck(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        rc = first && std::string_view(first) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc;
}

// A value on its way to the store.
struct Value {
    std::string section;
    std::string name;
    int kind = kIntKind;
    int number = 0;
    std::string text;

    // Names compare as the store compares them: ASCII letters without case.
    bool SameKey(const Value& other) const {
        return SameName(section, other.section) && SameName(name, other.name);
    }
    static bool SameName(const std::string& a, const std::string& b) {
        return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
    }
};

} // namespace

struct SettingsStore::Impl {
    explicit Impl(std::string path) : path(std::move(path)) {}
    ~Impl() { Close(); }

    const std::string path;
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    mutable std::mutex lock;
    std::optional<std::string> movedAside;
    std::function<void(const std::string&)> listener;
    bool damageUntold = false;

    // Values written while another program held the store's write lock: they
    // are read back from here and written, oldest first, once the lock is free.
    std::vector<Value> pending;
    Steady::time_point lastRefusal{};

    // One upsert; one that meets a damaged store goes to a fresh one. Returns
    // the step's result.
    int Write(const Value& value, bool afreshOnDamage = true) {
        if (!write) {
            return SQLITE_CANTOPEN;
        }
        sqlite3_bind_text(write, 1, value.section.data(), static_cast<int>(value.section.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(write, 2, value.name.data(), static_cast<int>(value.name.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(write, 3, value.kind);
        if (value.kind == kIntKind) {
            sqlite3_bind_int(write, 4, value.number);
        } else {
            // Texts are bytes: stored as a blob so that no byte is reinterpreted.
            sqlite3_bind_blob(write, 4, value.text.data(), static_cast<int>(value.text.size()),
                              SQLITE_STATIC);
        }
        int rc = sqlite3_step(write);
        sqlite3_reset(write);
        sqlite3_clear_bindings(write);
        if (IsDamage(rc) && afreshOnDamage) {
            StartAfresh();
            return Write(value, false);
        }
        return rc;
    }

    void Keep(Value value) {
        std::erase_if(pending, [&value](const Value& kept) { return kept.SameKey(value); });
        pending.push_back(std::move(value));
    }

    // Writes the kept values; false when the lock is still held. Right after a
    // refusal it does not even try, so that a burst of writes (a dialog's OK)
    // waits for the lock once, not once per value.
    bool WritePending(bool eager) {
        if (pending.empty()) {
            return true;
        }
        if (!eager && Steady::now() - lastRefusal < kRetryPause) {
            return false;
        }
        while (!pending.empty()) {
            int rc = Write(pending.front());
            if (rc != SQLITE_DONE) {
                lastRefusal = Steady::now();
                return false;
            }
            pending.erase(pending.begin());
        }
        return true;
    }

    // False only when there is no store to keep the value in at all.
    bool WriteValue(Value value) {
        if (!write) {
            return false;
        }
        if (!WritePending(false)) {
            Keep(std::move(value));
        } else if (Write(value) != SQLITE_DONE) {
            lastRefusal = Steady::now();
            Keep(std::move(value));
        }
        return true;
    }

    const Value* FindPending(const std::string& section, const std::string& name) const {
        Value key{section, name, kIntKind, 0, {}};
        for (const Value& kept : pending) {
            if (kept.SameKey(key)) {
                return &kept;
            }
        }
        return nullptr;
    }

    // Looks a value up; `take` reads the row when it has the wanted kind.
    template <typename Take>
    void Read(const std::string& section, const std::string& name, int kind, Take take) {
        if (const Value* kept = FindPending(section, name)) {
            if (kept->kind == kind) {
                take(*kept);
            }
            return;
        }
        if (!read) {
            return;
        }
        sqlite3_bind_text(read, 1, section.data(), static_cast<int>(section.size()), SQLITE_STATIC);
        sqlite3_bind_text(read, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        int rc = sqlite3_step(read);
        if (rc == SQLITE_ROW && sqlite3_column_int(read, 0) == kind) {
            Value found{section, name, kind, 0, {}};
            if (kind == kIntKind) {
                found.number = static_cast<int>(sqlite3_column_int64(read, 1));
            } else {
                const auto* text = static_cast<const char*>(sqlite3_column_blob(read, 1));
                found.text.assign(text ? text : "",
                                  static_cast<size_t>(sqlite3_column_bytes(read, 1)));
            }
            take(found);
        }
        sqlite3_reset(read);
        sqlite3_clear_bindings(read);
        if (IsDamage(rc)) {
            StartAfresh();
        }
    }

    void Close() {
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        sqlite3_close_v2(db);
        read = write = nullptr;
        db = nullptr;
    }

    // Returns SQLITE_OK or the code that made the file unusable.
    int Open() {
        // The store holds the mail password: create it readable by the user alone.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
        sqlite3_busy_timeout(db, kBusyMs);
        const char* setup = "PRAGMA journal_mode=WAL;"
                            "PRAGMA synchronous=FULL;"
                            "CREATE TABLE IF NOT EXISTS profile("
                            " section TEXT NOT NULL COLLATE NOCASE,"
                            " name TEXT NOT NULL COLLATE NOCASE,"
                            " kind INTEGER NOT NULL,"
                            " value,"
                            " PRIMARY KEY(section, name)) WITHOUT ROWID;";
        rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
        rc = QuickCheck(db);
        if (rc != SQLITE_OK) {
            return rc;
        }
        rc = sqlite3_prepare_v3(db, "SELECT kind, value FROM profile WHERE section=?1 AND name=?2",
                                -1, SQLITE_PREPARE_PERSISTENT, &read, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
        return sqlite3_prepare_v3(db,
                                  "INSERT INTO profile(section, name, kind, value)"
                                  " VALUES(?1, ?2, ?3, ?4)"
                                  " ON CONFLICT(section, name) DO UPDATE SET"
                                  " kind=excluded.kind, value=excluded.value",
                                  -1, SQLITE_PREPARE_PERSISTENT, &write, nullptr);
    }

    // Opens the store; a damaged one is moved aside first. False when no
    // usable store could be had.
    bool OpenOrStartAfresh() {
        int rc = Open();
        if (IsDamage(rc)) {
            StartAfresh();
            return db != nullptr;
        }
        if (rc != SQLITE_OK) {
            Close();
            return false;
        }
        return true;
    }

    // Never deletes what the user had: the damaged file (with its journal) is
    // kept beside the fresh one, for a look or a repair by hand.
    void StartAfresh() {
        Close();
        std::string aside = path + ".damaged-" + TimeSuffix();
        for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
            aside = path + ".damaged-" + TimeSuffix() + "-" + std::to_string(n);
        }
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            return;
        }
        movedAside = aside;
        damageUntold = true;
        for (const char* extra : {"-wal", "-shm"}) {
            std::rename((path + extra).c_str(), (aside + extra).c_str());
        }
        if (Open() != SQLITE_OK) {
            Close();
        }
    }
};

SettingsStore::SettingsStore(std::string path)
    : path_(std::move(path)), impl_(std::make_unique<Impl>(path_)) {
    MakeParentFolders(path_);
    std::lock_guard guard(impl_->lock);
    impl_->OpenOrStartAfresh();
    // Damage found at open is told by whoever opened the store (DamageNotice).
    impl_->damageUntold = false;
}

SettingsStore::~SettingsStore() {
    // The last chance for values kept while the store was locked.
    Flush(std::chrono::seconds(2));
}

std::string SettingsStore::DefaultPath() {
    if (const char* explicitPath = std::getenv("QOVA_SETTINGS"); explicitPath && *explicitPath) {
        return explicitPath;
    }
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = "/tmp";
    }
    return base + "/Halvorind/QOVA/settings.db";
}

bool SettingsStore::IsOpen() const {
    std::lock_guard guard(impl_->lock);
    return impl_->db != nullptr;
}

std::optional<std::string> SettingsStore::MovedAside() const {
    std::lock_guard guard(impl_->lock);
    return impl_->movedAside;
}

std::string SettingsStore::DamageNotice() const {
    std::optional<std::string> aside = MovedAside();
    if (!aside) {
        return {};
    }
    return "The settings store " + path_ + " was damaged: it was moved to " + *aside +
           " and a fresh store was started, so the settings are back to their defaults.";
}

void SettingsStore::SetDamageListener(std::function<void(const std::string&)> listener) {
    std::lock_guard guard(impl_->lock);
    impl_->listener = std::move(listener);
}

void SettingsStore::TellDamage() const {
    std::function<void(const std::string&)> listener;
    {
        std::lock_guard guard(impl_->lock);
        if (!impl_->damageUntold) {
            return;
        }
        impl_->damageUntold = false;
        listener = impl_->listener;
    }
    if (listener) {
        listener(DamageNotice());
    }
}

int SettingsStore::GetProfileInt(const std::string& section, const std::string& name,
                                 int fallback) const {
    int result = fallback;
    {
        std::lock_guard guard(impl_->lock);
        impl_->Read(section, name, kIntKind,
                    [&result](const Value& found) { result = found.number; });
    }
    TellDamage();
    return result;
}

std::string SettingsStore::GetProfileString(const std::string& section, const std::string& name,
                                            const std::string& fallback) const {
    std::string result = fallback;
    {
        std::lock_guard guard(impl_->lock);
        impl_->Read(section, name, kTextKind,
                    [&result](const Value& found) { result = found.text; });
    }
    TellDamage();
    return result;
}

bool SettingsStore::WriteProfileInt(const std::string& section, const std::string& name,
                                    int value) {
    bool ok = false;
    {
        std::lock_guard guard(impl_->lock);
        ok = impl_->WriteValue({section, name, kIntKind, value, {}});
    }
    TellDamage();
    return ok;
}

bool SettingsStore::WriteProfileString(const std::string& section, const std::string& name,
                                       const std::string& value) {
    bool ok = false;
    {
        std::lock_guard guard(impl_->lock);
        ok = impl_->WriteValue({section, name, kTextKind, 0, value});
    }
    TellDamage();
    return ok;
}

bool SettingsStore::HasPendingWrites() const {
    std::lock_guard guard(impl_->lock);
    return !impl_->pending.empty();
}

bool SettingsStore::Flush(std::chrono::milliseconds wait) {
    bool done = false;
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->db) {
            sqlite3_busy_timeout(impl_->db, static_cast<int>(wait.count()));
        }
        done = impl_->WritePending(true);
        if (impl_->db) {
            sqlite3_busy_timeout(impl_->db, kBusyMs);
        }
    }
    TellDamage();
    return done;
}

} // namespace qova
