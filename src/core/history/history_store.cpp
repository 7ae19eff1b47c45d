/*
 * Keeps the poll history in a SQLite file that holds raw polls keyed by address id and time, plus
 * hour and day roll-up tables. Write updates these roll-ups in the same transaction that inserts
 * the polls. Address texts are turned into integer ids, and ids found by lookup are cached in
 * memory. Every query goes through Statement, which prepares each SQL text once and keeps it in
 * the store's cache until Close finalizes all of them. Write and RemoveBefore reopen the file
 * first when it is closed, and reads fall back to empty answers when no address id is found.
 */
#include "history/history_store.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qova {
namespace {

// The poll key allows one row per address and millisecond, which Write's INSERT OR IGNORE relies
// on to skip repeats. The numbers 2 and 3 in poll_down are VerdictNumber's values for Unexpected
// and Unreachable, so both must change together.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    // A crash may lose the last polls, never the file's consistency; a poll
    // does not wait for the disk to sync.
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS address("
    " id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS poll("
    " address_id INTEGER NOT NULL, time_ms INTEGER NOT NULL, verdict INTEGER NOT NULL,"
    " status TEXT NOT NULL, load_ms REAL,"
    " namelookup_us INTEGER, connect_us INTEGER, appconnect_us INTEGER,"
    " starttransfer_us INTEGER, total_us INTEGER,"
    " reason TEXT NOT NULL, remote_ip TEXT NOT NULL, cert_days INTEGER,"
    " PRIMARY KEY(address_id, time_ms)) WITHOUT ROWID;"
    // Failures are few: their own small index finds incidents without a scan
    // (the queries name it, since without statistics the planner would walk the
    // primary key instead).
    "CREATE INDEX IF NOT EXISTS poll_down ON poll(address_id, time_ms) WHERE verdict IN (2, 3);"
    "CREATE TABLE IF NOT EXISTS hour("
    " address_id INTEGER NOT NULL, hour_ms INTEGER NOT NULL,"
    " polls INTEGER NOT NULL, up INTEGER NOT NULL, down INTEGER NOT NULL,"
    " offline INTEGER NOT NULL, answered INTEGER NOT NULL,"
    " load_sum REAL NOT NULL, load_min REAL, load_max REAL, histogram BLOB NOT NULL,"
    " PRIMARY KEY(address_id, hour_ms)) WITHOUT ROWID;"
    // Whole days of a long span are read from these, a year from 365 rows.
    "CREATE TABLE IF NOT EXISTS day("
    " address_id INTEGER NOT NULL, day_ms INTEGER NOT NULL,"
    " polls INTEGER NOT NULL, up INTEGER NOT NULL, down INTEGER NOT NULL,"
    " offline INTEGER NOT NULL, answered INTEGER NOT NULL,"
    " load_sum REAL NOT NULL, load_min REAL, load_max REAL, histogram BLOB NOT NULL,"
    " PRIMARY KEY(address_id, day_ms)) WITHOUT ROWID;";

// A roll-up table and its key column.
struct Rollups {
    const char* table;
    const char* key;
};
// Table and column names are pasted into the SQL text rather than bound, so they must stay fixed
// literals.
constexpr Rollups kHours{"hour", "hour_ms"};
constexpr Rollups kDays{"day", "day_ms"};

// ReadRecord reads these by position, so this order fixes its column indexes: time is 0 and cert
// days is 11.
constexpr const char* kRecordColumns =
    "time_ms, verdict, status, load_ms, namelookup_us, connect_us, appconnect_us,"
    " starttransfer_us, total_us, reason, remote_ip, cert_days";

// The verdicts as stored: fixed numbers, whatever order the enum takes.
int VerdictNumber(Verdict verdict) {
    switch (verdict) {
    case Verdict::Good:
        return 0;
    case Verdict::Slow:
        return 1;
    case Verdict::Unexpected:
        return 2;
    case Verdict::Unreachable:
        return 3;
    case Verdict::Offline:
        return 4;
    }
    // A value outside the enum is stored as 3, so it counts as down.
    return 3;
}

Verdict VerdictOfNumber(int number) {
    constexpr Verdict kVerdicts[] = {Verdict::Good, Verdict::Slow, Verdict::Unexpected,
                                     Verdict::Unreachable, Verdict::Offline};
    // Any number outside 0 to 4, such as one from a damaged row, reads as Unreachable. The array
    // order must match VerdictNumber.
    return number >= 0 && number < 5 ? kVerdicts[number] : Verdict::Unreachable;
}

std::int64_t Micros(double ms) {
    // Phase times are stored as whole microseconds: 12.3456 ms becomes 12346, and NaN or infinity
    // becomes 0.
    return std::isfinite(ms) ? std::llround(ms * 1000.0) : 0;
}

void MakeParentFolders(const std::string& path) {
    // Starting the search at index 1 skips a leading slash, so /a/b/c.db creates /a and then /a/b.
    // mkdir errors, such as an existing folder, are ignored, and the open that follows reports any
    // real failure.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

// A prepared statement kept by the store for its next use: the incident walk
// asks a few hundred small questions, and preparing each anew would cost more
// than answering it.
class Statement {
  public:
    // With no database, or when preparing fails, the statement stays empty and tests false. The
    // cache owns the prepared handle, and this object only borrows it.
    Statement(std::map<std::string, sqlite3_stmt*>& cache, sqlite3* db, const std::string& sql) {
        if (!db) {
            return;
        }
        if (auto known = cache.find(sql); known != cache.end()) {
            st_ = known->second;
        } else if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st_,
                                      nullptr) == SQLITE_OK) {
            // Only successful preparations are cached, so SQL that failed to prepare is tried
            // again on its next use.
            cache.emplace(sql, st_);
        }
    }
    // Resetting on destruction returns the shared handle to its start, so the next user of the
    // same SQL begins clean. Two Statements alive at once with the same text share one handle.
    ~Statement() { Reset(); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return st_ != nullptr; }
    sqlite3_stmt* get() const { return st_; }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
    void Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be freed before Step.
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void BindReal(int i, double v) { sqlite3_bind_double(st_, i, v); }
    void BindNull(int i) { sqlite3_bind_null(st_, i); }
    // An empty statement answers SQLITE_MISUSE, so callers testing for SQLITE_ROW or SQLITE_DONE
    // treat it as failure.
    int Step() { return st_ ? sqlite3_step(st_) : SQLITE_MISUSE; }
    void Reset() {
        if (st_) {
            sqlite3_reset(st_);
            // Clearing the bindings makes a parameter left unbound on the next use read as NULL
            // instead of the previous record's value. Write relies on this for load_ms and
            // cert_days.
            sqlite3_clear_bindings(st_);
        }
    }
    std::int64_t Int(int i) const { return sqlite3_column_int64(st_, i); }
    double Real(int i) const { return sqlite3_column_double(st_, i); }
    bool IsNull(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    std::string Text(int i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        // NULL text becomes an empty string, and the byte count keeps any embedded zero bytes.
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st_, i))) : "";
    }
    // The view points into SQLite's memory and is valid only until the next Step or Reset on this
    // handle.
    std::string_view Blob(int i) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(st_, i));
        return data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(st_, i)))
                    : std::string_view();
    }

  private:
    sqlite3_stmt* st_ = nullptr;
};

// Reads the columns of kRecordColumns, from column 0 on.
HistoryRecord ReadRecord(const Statement& st, const std::string& address) {
    HistoryRecord r;
    r.utcMs = st.Int(0);
    r.address = address;
    r.verdict = VerdictOfNumber(static_cast<int>(st.Int(1)));
    r.status = st.Text(2);
    // A NULL load, stored for a poll with no answer, reads as -1.
    r.loadMs = st.IsNull(3) ? -1.0 : st.Real(3);
    // Phases come back from stored microseconds to milliseconds: 12346 becomes 12.346.
    r.phases.namelookupMs = static_cast<double>(st.Int(4)) / 1000.0;
    r.phases.connectMs = static_cast<double>(st.Int(5)) / 1000.0;
    r.phases.appconnectMs = static_cast<double>(st.Int(6)) / 1000.0;
    r.phases.starttransferMs = static_cast<double>(st.Int(7)) / 1000.0;
    r.phases.totalMs = static_cast<double>(st.Int(8)) / 1000.0;
    r.reasonCode = st.Text(9);
    r.remoteIp = st.Text(10);
    // A NULL column leaves certDaysLeft unset.
    if (!st.IsNull(11)) {
        r.certDaysLeft = static_cast<int>(st.Int(11));
    }
    return r;
}

} // namespace

// A failed open only leaves IsOpen false, and Write and RemoveBefore try to open again.
HistoryStore::HistoryStore(std::string path, int busyMs) : path_(std::move(path)), busyMs_(busyMs) {
    Open();
}

HistoryStore::~HistoryStore() {
    Close();
}

std::string HistoryStore::DefaultPath() {
    // QOVA_HISTORY wins when it is set and non-empty. XDG_STATE_HOME is used only when it is an
    // absolute path, then HOME plus .local/state, and /tmp is the last resort.
    if (const char* explicitPath = std::getenv("QOVA_HISTORY"); explicitPath && *explicitPath) {
        return explicitPath;
    }
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/state";
    } else {
        base = "/tmp";
    }
    return base + "/Halvorind/QOVA/history.db";
}

bool HistoryStore::Open() {
    if (db_) {
        return true;
    }
    int rc = OpenFile();
    // Only a file SQLite rejects as no database or as corrupt is moved aside. Other failures, such
    // as permissions, leave the file in place.
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
        // Never delete what the user had: the damaged file is kept beside a fresh one.
        Close();
        // The suffix is the current time in seconds since the epoch, so repeated damage gives
        // distinct names.
        std::string aside = path_ + ".damaged-" + std::to_string(std::time(nullptr));
        if (std::rename(path_.c_str(), aside.c_str()) == 0) {
            movedAside_ = aside;
            // The WAL and shared-memory files move with the damaged file so they are not applied
            // to the fresh one. Their renames fail harmlessly when they do not exist.
            for (const char* extra : {"-wal", "-shm"}) {
                std::rename((path_ + extra).c_str(), (aside + extra).c_str());
            }
            // If the rename itself fails, rc keeps the damage code and Open reports failure.
            rc = OpenFile();
        }
    }
    if (rc != SQLITE_OK) {
        Close();
        return false;
    }
    return true;
}

int HistoryStore::OpenFile() {
    MakeParentFolders(path_);
    // Addresses may carry user names and the polls tell when a site was down:
    // the file is the user's alone, and SQLite gives its WAL the same mode.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "cannot open " + path_;
        return SQLITE_CANTOPEN;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Fail("open");
        return rc;
    }
    // Another connection's lock is waited on for up to busyMs before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, busyMs_);
    // The schema runs at every open, and IF NOT EXISTS makes rerunning it harmless.
    rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        Fail("set up");
        return rc;
    }
    error_.clear();
    return SQLITE_OK;
}

void HistoryStore::Close() {
    // Cached statements must be finalized before the connection closes. sqlite3_close_v2 on a null
    // handle does nothing.
    for (auto& [sql, st] : statements_) {
        sqlite3_finalize(st);
    }
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // A reopened or fresh file may number addresses differently, so no cached id survives.
    addressIds_.clear();
}

// Always returns false so callers can write ok = Fail(...) or x || Fail(...).
bool HistoryStore::Fail(const char* what) {
    error_ = std::string("cannot ") + what + " " + path_;
    if (db_) {
        error_ += std::string(": ") + sqlite3_errmsg(db_);
    }
    return false;
}

// Only hits are cached, so an unknown address is queried again on each call.
std::optional<std::int64_t> HistoryStore::AddressId(const std::string& address) const {
    if (auto known = addressIds_.find(address); known != addressIds_.end()) {
        return known->second;
    }
    Statement st(statements_, db_, "SELECT id FROM address WHERE text=?1");
    st.Bind(1, address);
    if (st.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    addressIds_[address] = st.Int(0);
    return st.Int(0);
}

// Called only inside Write's transaction, so the inserted row lives or dies with that transaction.
std::optional<std::int64_t> HistoryStore::AddressIdForWrite(const std::string& address) {
    if (auto id = AddressId(address)) {
        return id;
    }
    Statement st(statements_, db_, "INSERT INTO address(text) VALUES(?1)");
    st.Bind(1, address);
    if (st.Step() != SQLITE_DONE) {
        return std::nullopt;
    }
    // Not cached: a rolled-back transaction would take the row with it.
    return sqlite3_last_insert_rowid(db_);
}

// Read, merge and replace the roll-up row starting at startMs. BEGIN IMMEDIATE in Write holds the
// write lock, so no other writer changes the row between the read and the replace.
bool HistoryStore::AddToRollup(bool day, std::int64_t addressId, std::int64_t startMs,
                               const HourRollup& more) {
    const Rollups& r = day ? kDays : kHours;
    HourRollup sum;
    {
        Statement read(statements_, db_,
                       std::string("SELECT polls, up, down, offline, answered, load_sum, load_min,"
                                   " load_max, histogram FROM ") +
                           r.table + " WHERE address_id=?1 AND " + r.key + "=?2");
        read.Bind(1, addressId);
        read.Bind(2, startMs);
        int rc = read.Step();
        if (rc == SQLITE_ROW) {
            // A histogram that will not decode fails the whole write, so Write rolls back
            // everything.
            auto histogram = LoadHistogram::Decode(read.Blob(8));
            if (!histogram) {
                error_ = "damaged roll-up in " + path_;
                return false;
            }
            sum.polls = read.Int(0);
            sum.up = read.Int(1);
            sum.down = read.Int(2);
            sum.offline = read.Int(3);
            sum.answered = read.Int(4);
            sum.loadSum = read.Real(5);
            sum.loadMin = read.Real(6);
            sum.loadMax = read.Real(7);
            sum.histogram = *histogram;
        } else if (rc != SQLITE_DONE) {
            return Fail("read the roll-ups of");
        }
    }
    sum.Merge(more);
    Statement write(statements_, db_,
                    std::string("INSERT OR REPLACE INTO ") + r.table + "(address_id, " + r.key +
                        ", polls, up, down, offline, answered, load_sum, load_min, load_max,"
                        " histogram) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    write.Bind(1, addressId);
    write.Bind(2, startMs);
    write.Bind(3, sum.polls);
    write.Bind(4, sum.up);
    write.Bind(5, sum.down);
    write.Bind(6, sum.offline);
    write.Bind(7, sum.answered);
    write.BindReal(8, sum.loadSum);
    // Min and max mean something only when a poll was answered. Otherwise they are stored as NULL.
    if (sum.answered > 0) {
        write.BindReal(9, sum.loadMin);
        write.BindReal(10, sum.loadMax);
    } else {
        write.BindNull(9);
        write.BindNull(10);
    }
    std::string histogram = sum.histogram.Encode();
    sqlite3_bind_blob(write.get(), 11, histogram.data(), static_cast<int>(histogram.size()),
                      SQLITE_TRANSIENT);
    // Fail returns false, so a failed step makes this return false with error_ set.
    return write.Step() == SQLITE_DONE || Fail("write the roll-ups of");
}

std::optional<size_t> HistoryStore::Write(const std::vector<HistoryRecord>& records) {
    if (!Open()) {
        return std::nullopt;
    }
    // IMMEDIATE takes the write lock at the start, waiting up to busyMs, so the roll-up reads and
    // replaces below cannot interleave with another writer.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail("write to");
        return std::nullopt;
    }
    size_t added = 0;
    bool ok = true;
    {
        Statement insert(statements_, db_,
                         "INSERT OR IGNORE INTO poll(address_id, time_ms, verdict, status,"
                         " load_ms, namelookup_us, connect_us, appconnect_us,"
                         " starttransfer_us, total_us, reason, remote_ip, cert_days)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        // A statement that failed to prepare sets ok to false, so the loop never runs and the
        // transaction rolls back.
        ok = static_cast<bool>(insert) || Fail("write to");
        // Roll-ups accumulate in memory by address id and period start, so each row is read and
        // written once per call. For example, 30 records of one address in one hour cost one hour
        // update and one day update.
        std::map<std::pair<std::int64_t, std::int64_t>, HourRollup> hours;
        std::map<std::pair<std::int64_t, std::int64_t>, HourRollup> days;
        // A per-call map also holds ids of addresses inserted in this transaction, which
        // AddressIdForWrite does not cache.
        std::map<std::string, std::int64_t> ids;
        for (size_t i = 0; ok && i < records.size(); ++i) {
            const HistoryRecord& r = records[i];
            auto known = ids.find(r.address);
            if (known == ids.end()) {
                auto id = AddressIdForWrite(r.address);
                if (!id) {
                    ok = Fail("write to");
                    break;
                }
                known = ids.emplace(r.address, *id).first;
            }
            insert.Bind(1, known->second);
            insert.Bind(2, r.utcMs);
            insert.Bind(3, VerdictNumber(r.verdict));
            insert.Bind(4, r.status);
            // An unanswered poll leaves load_ms unbound, and the cleared bindings store it as
            // NULL.
            if (r.Answered()) {
                insert.BindReal(5, r.loadMs);
            }
            insert.Bind(6, Micros(r.phases.namelookupMs));
            insert.Bind(7, Micros(r.phases.connectMs));
            insert.Bind(8, Micros(r.phases.appconnectMs));
            insert.Bind(9, Micros(r.phases.starttransferMs));
            insert.Bind(10, Micros(r.phases.totalMs));
            insert.Bind(11, r.reasonCode);
            insert.Bind(12, r.remoteIp);
            if (r.certDaysLeft) {
                insert.Bind(13, *r.certDaysLeft);
            }
            if (insert.Step() != SQLITE_DONE) {
                ok = Fail("write to");
            } else if (sqlite3_changes(db_) == 1) {
                ++added;
                hours[{known->second, HourOf(r.utcMs)}].Add(r);
                days[{known->second, DayOf(r.utcMs)}].Add(r);
            }
            // Reset runs after every row, including a failed one, so the next row starts with no
            // old bindings.
            insert.Reset();
        }
        for (auto it = hours.begin(); ok && it != hours.end(); ++it) {
            ok = AddToRollup(false, it->first.first, it->first.second, it->second);
        }
        for (auto it = days.begin(); ok && it != days.end(); ++it) {
            ok = AddToRollup(true, it->first.first, it->first.second, it->second);
        }
    }
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        ok = Fail("write to");
    }
    if (!ok) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // The rollback can take back address rows, so dropping the cache keeps no id that may no
        // longer exist.
        addressIds_.clear();
        return std::nullopt;
    }
    // Counts only new rows, so it can be less than records.size(). Zero means every record was
    // already stored.
    return added;
}

std::optional<size_t> HistoryStore::RemoveBefore(std::int64_t cutoffMs, size_t batch) {
    if (!Open()) {
        return std::nullopt;
    }
    // Whole days, so that every roll-up left still sums what is left.
    const std::int64_t cutoff = DayOf(cutoffMs);
    // For example, a cutoff at 15:00 UTC moves back to that day's midnight, so the day holding the
    // cutoff is kept whole.
    const auto limit = static_cast<std::int64_t>(batch);
    // The LIMIT sits in a subquery because SQLite accepts DELETE ... LIMIT only when built with a
    // special option.
    Statement polls(statements_, db_,
                    "DELETE FROM poll WHERE (address_id, time_ms) IN"
                    " (SELECT address_id, time_ms FROM poll WHERE address_id=?1"
                    " AND time_ms<?2 LIMIT ?3)");
    // All ids are read into a vector first, so the address statement is finished before any delete
    // runs.
    Statement ids(statements_, db_, "SELECT id FROM address");
    std::vector<std::int64_t> addressIds;
    while (ids.Step() == SQLITE_ROW) {
        addressIds.push_back(ids.Int(0));
    }
    size_t removed = 0;
    // Each address gets only what is left of the batch. With a batch of 2000, if the first address
    // loses 1500 rows, the next may lose at most 500, and then the walk stops.
    for (std::int64_t id : addressIds) {
        if (removed >= batch) {
            return removed;
        }
        polls.Bind(1, id);
        polls.Bind(2, cutoff);
        polls.Bind(3, limit - static_cast<std::int64_t>(removed));
        if (polls.Step() != SQLITE_DONE) {
            Fail("remove old polls from");
            return std::nullopt;
        }
        removed += static_cast<size_t>(sqlite3_changes(db_));
        polls.Reset();
    }
    // Roll-ups are touched only when the old polls are all gone, so roll-ups are never removed
    // while polls they sum remain.
    if (removed >= batch) {
        return removed;
    }
    // Hours go first, then days, each limited to what remains of the batch. Keys before the cutoff
    // day's midnight cover whole hours and days.
    for (const Rollups& r : {kHours, kDays}) {
        const std::string key = r.key;
        Statement rollups(statements_, db_,
                          std::string("DELETE FROM ") + r.table + " WHERE (address_id, " + key +
                              ") IN (SELECT address_id, " + key + " FROM " + r.table + " WHERE " +
                              key + "<?1 LIMIT ?2)");
        rollups.Bind(1, cutoff);
        rollups.Bind(2, limit - static_cast<std::int64_t>(removed));
        if (rollups.Step() != SQLITE_DONE) {
            Fail("remove old roll-ups from");
            return std::nullopt;
        }
        removed += static_cast<size_t>(sqlite3_changes(db_));
        if (removed >= batch) {
            break;
        }
    }
    // Polls and roll-up rows count together, so the recorder sees a full batch whenever either
    // kind may still be waiting.
    return removed;
}

std::vector<std::string> HistoryStore::Addresses() const {
    std::vector<std::string> out;
    // Id order is the order in which addresses were first written.
    Statement st(statements_, db_, "SELECT text FROM address ORDER BY id");
    while (st && st.Step() == SQLITE_ROW) {
        out.push_back(st.Text(0));
    }
    return out;
}

std::vector<HistoryRecord> HistoryStore::Records(const std::string& address, std::int64_t fromMs,
                                                 std::int64_t toMs) const {
    std::vector<HistoryRecord> out;
    // The callback never stops early, so every record in the span is collected.
    ForEachRecord(address, fromMs, toMs, [&out](const HistoryRecord& r) {
        out.push_back(r);
        return true;
    });
    return out;
}

void HistoryStore::ForEachRecord(const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                                 const std::function<bool(const HistoryRecord&)>& each) const {
    auto id = AddressId(address);
    if (!id) {
        return;
    }
    // The span is half-open: a poll at exactly toMs is left out.
    std::string sql = std::string("SELECT ") + kRecordColumns +
                      " FROM poll WHERE address_id=?1 AND time_ms>=?2 AND time_ms<?3"
                      " ORDER BY time_ms";
    Statement st(statements_, db_, sql.c_str());
    st.Bind(1, *id);
    st.Bind(2, fromMs);
    st.Bind(3, toMs);
    // Stopping early leaves the statement mid-way, and its destructor's Reset rewinds it.
    while (st && st.Step() == SQLITE_ROW) {
        if (!each(ReadRecord(st, address))) {
            return;
        }
    }
}

std::map<std::int64_t, HourRollup>
HistoryStore::Hours(const std::string& address, std::int64_t fromMs, std::int64_t toMs) const {
    std::map<std::int64_t, HourRollup> out;
    ForEachHour(address, fromMs, toMs,
                [&out](std::int64_t hour, const HourRollup& counts, std::string_view histogram) {
                    // Each hour key arrives once, so every entry merges its stored counts into an
                    // empty roll-up.
                    out[hour].MergeStored(counts, histogram);
                });
    return out;
}

void HistoryStore::ForEachHour(const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                               const HourVisitor& each) const {
    ForEachRollup(false, address, fromMs, toMs, each);
}

void HistoryStore::ForEachDay(const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                              const HourVisitor& each) const {
    ForEachRollup(true, address, fromMs, toMs, each);
}

void HistoryStore::ForEachRollup(bool day, const std::string& address, std::int64_t fromMs,
                                 std::int64_t toMs, const HourVisitor& each) const {
    auto id = AddressId(address);
    if (!id) {
        return;
    }
    const Rollups& r = day ? kDays : kHours;
    const std::string key = r.key;
    Statement st(statements_, db_,
                 "SELECT " + key +
                     ", polls, up, down, offline, answered, load_sum, load_min, load_max,"
                     " histogram FROM " +
                     r.table + " WHERE address_id=?1 AND " + key + ">=?2 AND " + key +
                     "<?3 ORDER BY " + key);
    st.Bind(1, *id);
    st.Bind(2, fromMs);
    st.Bind(3, toMs);
    // h is reused across rows with an empty histogram. For a row with no answered polls, load_min
    // and load_max are NULL and read as 0.0, and answered tells the two cases apart.
    HourRollup h;
    while (st && st.Step() == SQLITE_ROW) {
        h.polls = st.Int(1);
        h.up = st.Int(2);
        h.down = st.Int(3);
        h.offline = st.Int(4);
        h.answered = st.Int(5);
        h.loadSum = st.Real(6);
        h.loadMin = st.Real(7);
        h.loadMax = st.Real(8);
        each(st.Int(0), h, st.Blob(9));
    }
}

std::optional<HistoryRecord> HistoryStore::LastCountedBefore(const std::string& address,
                                                             std::int64_t beforeMs) const {
    auto id = AddressId(address);
    if (!id) {
        return std::nullopt;
    }
    std::string sql = std::string("SELECT ") + kRecordColumns +
                      " FROM poll WHERE address_id=?1 AND time_ms<?2 AND verdict<>4"
                      " ORDER BY time_ms DESC LIMIT 1";
    Statement st(statements_, db_, sql.c_str());
    st.Bind(1, *id);
    st.Bind(2, beforeMs);
    if (st.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadRecord(st, address);
}

std::optional<std::int64_t> HistoryStore::LastUpBefore(const std::string& address,
                                                       std::int64_t beforeMs) const {
    return PollTime(address, beforeMs,
                    "SELECT time_ms FROM poll WHERE address_id=?1 AND time_ms<?2"
                    " AND verdict IN (0, 1) ORDER BY time_ms DESC LIMIT 1");
}

std::optional<std::int64_t> HistoryStore::FirstUpAfter(const std::string& address,
                                                       std::int64_t afterMs) const {
    return PollTime(address, afterMs,
                    "SELECT time_ms FROM poll WHERE address_id=?1 AND time_ms>?2"
                    " AND verdict IN (0, 1) ORDER BY time_ms LIMIT 1");
}

std::optional<std::int64_t> HistoryStore::PollTime(const std::string& address, std::int64_t ms,
                                                   const char* sql) const {
    auto id = AddressId(address);
    if (!id) {
        return std::nullopt;
    }
    Statement st(statements_, db_, sql);
    st.Bind(1, *id);
    st.Bind(2, ms);
    if (st.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return st.Int(0);
}

std::optional<HistoryRecord> HistoryStore::FirstDownFrom(const std::string& address,
                                                         std::int64_t fromMs,
                                                         std::int64_t toMs) const {
    auto id = AddressId(address);
    if (!id) {
        return std::nullopt;
    }
    std::string sql = std::string("SELECT ") + kRecordColumns +
                      " FROM poll INDEXED BY poll_down WHERE address_id=?1 AND time_ms>=?2"
                      " AND time_ms<?3 AND verdict IN (2, 3) ORDER BY time_ms LIMIT 1";
    Statement st(statements_, db_, sql.c_str());
    st.Bind(1, *id);
    st.Bind(2, fromMs);
    st.Bind(3, toMs);
    if (st.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadRecord(st, address);
}

std::int64_t HistoryStore::CountDown(const std::string& address, std::int64_t fromMs,
                                     std::int64_t toMs) const {
    auto id = AddressId(address);
    if (!id) {
        return 0;
    }
    // Returns 0 both when the address is unknown and when the query fails.
    Statement st(
        statements_, db_,
        "SELECT count(*) FROM poll INDEXED BY poll_down WHERE address_id=?1 AND time_ms>=?2"
        " AND time_ms<?3 AND verdict IN (2, 3)");
    st.Bind(1, *id);
    st.Bind(2, fromMs);
    st.Bind(3, toMs);
    return st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

} // namespace qova
