#pragma once

#include "history/history_record.h"
#include "history/hour_rollup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qova {

// The history of every poll: a SQLite file of its own (WAL, private to the
// user) with the raw records and per-hour and per-day roll-ups kept in step
// with them in the same transaction. Failures are results: a write that fails changes
// nothing and says why in LastError(), and the caller keeps its records.
// One instance belongs to one thread; another thread opens its own.
class HistoryStore {
  public:
    static constexpr int kDefaultBusyMs = 2000;

    // Opens (creating when missing) the file at `path`; see IsOpen().
    explicit HistoryStore(std::string path, int busyMs = kDefaultBusyMs);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // $QOVA_HISTORY, else $XDG_STATE_HOME (or ~/.local/state) + /Halvorind/QOVA/history.db.
    static std::string DefaultPath();

    // Tries to open the file again when it is not open; true when it is.
    bool Open();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }
    const std::string& LastError() const { return error_; }
    // Where a file that was no database was moved at open, to start a fresh one.
    const std::optional<std::string>& MovedAside() const { return movedAside_; }

    // Adds the records in one transaction, skipping any whose address and time
    // are already there. The number added, or none when nothing was written.
    std::optional<size_t> Write(const std::vector<HistoryRecord>& records);

    // Removes at most `batch` records older than the UTC day that holds
    // `cutoffMs`, and, once none is left, the roll-ups of those hours and days.
    // The number of rows removed, or none on failure.
    std::optional<size_t> RemoveBefore(std::int64_t cutoffMs, size_t batch);

    // Reading. Spans are [fromMs, toMs); a store that cannot be read answers empty.
    std::vector<std::string> Addresses() const;
    std::vector<HistoryRecord> Records(const std::string& address, std::int64_t fromMs,
                                       std::int64_t toMs) const;
    // Hands the records one at a time, by time, without holding them all;
    // stops early when `each` returns false.
    void ForEachRecord(const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                       const std::function<bool(const HistoryRecord&)>& each) const;
    // The roll-ups of the hours starting in the span, by hour.
    std::map<std::int64_t, HourRollup> Hours(const std::string& address, std::int64_t fromMs,
                                             std::int64_t toMs) const;
    // The same one at a time, without holding a year of histograms in memory.
    // `counts` carries the sums but an empty histogram: that comes encoded, for
    // HourRollup::MergeStored.
    using HourVisitor = std::function<void(std::int64_t hourMs, const HourRollup& counts,
                                           std::string_view histogram)>;
    void ForEachHour(const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                     const HourVisitor& each) const;
    // The same for the days starting in the span (UTC days).
    void ForEachDay(const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                    const HourVisitor& each) const;

    // The walk over failures that finds incidents, each query on an index.
    // The latest up or down poll before `beforeMs` (offline ones skipped).
    std::optional<HistoryRecord> LastCountedBefore(const std::string& address,
                                                   std::int64_t beforeMs) const;
    std::optional<std::int64_t> LastUpBefore(const std::string& address,
                                             std::int64_t beforeMs) const;
    std::optional<std::int64_t> FirstUpAfter(const std::string& address,
                                             std::int64_t afterMs) const;
    std::optional<HistoryRecord> FirstDownFrom(const std::string& address, std::int64_t fromMs,
                                               std::int64_t toMs) const;
    std::int64_t CountDown(const std::string& address, std::int64_t fromMs,
                           std::int64_t toMs) const;

  private:
    int OpenFile(); // SQLITE_OK or what went wrong
    void Close();
    std::optional<std::int64_t> AddressId(const std::string& address) const;
    std::optional<std::int64_t> AddressIdForWrite(const std::string& address);
    // The time of the poll that SQL picks, given the address's id as ?1 and MS as ?2.
    std::optional<std::int64_t> PollTime(const std::string& address, std::int64_t ms,
                                         const char* sql) const;
    bool AddToRollup(bool day, std::int64_t addressId, std::int64_t startMs,
                     const HourRollup& more);
    void ForEachRollup(bool day, const std::string& address, std::int64_t fromMs, std::int64_t toMs,
                       const HourVisitor& each) const;
    bool Fail(const char* what);

    std::string path_;
    int busyMs_;
    sqlite3* db_ = nullptr;
    std::string error_;
    std::optional<std::string> movedAside_;
    mutable std::map<std::string, std::int64_t> addressIds_;
    mutable std::map<std::string, sqlite3_stmt*> statements_;
};

} // namespace qova
