#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace qova {

// The per-user store of settings, address history and per-address records.
// Sections hold named values, each an int or a text; names compare without
// regard to letter case. Every call goes straight to the database, so another
// process sees a write at its next read. Failures never surface: a read gives
// the caller's default.
//
// Another program holding the store's write lock never holds up the caller
// for long and never loses a write: after a short wait the value is kept in
// memory, read back from there by this process, and written once the lock is
// free (at a later write, Flush, or when the store is closed).
// Safe to share between threads.
class SettingsStore {
  public:
    // Opens (creating when missing) the database at `path`. A file there that is
    // not a usable store (not a database, or one whose quick check finds a
    // damaged page) is moved aside unchanged and a fresh one is started.
    explicit SettingsStore(std::string path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // $QOVA_SETTINGS, else $XDG_CONFIG_HOME (or ~/.config) + /Halvorind/QOVA/settings.db.
    static std::string DefaultPath();

    int GetProfileInt(const std::string& section, const std::string& name, int fallback) const;
    std::string GetProfileString(const std::string& section, const std::string& name,
                                 const std::string& fallback) const;
    // True when the value was written or kept to be written; false only when
    // there is no store at all.
    bool WriteProfileInt(const std::string& section, const std::string& name, int value);
    bool WriteProfileString(const std::string& section, const std::string& name,
                            const std::string& value);

    // Values kept in memory while the store was locked.
    bool HasPendingWrites() const;
    // Writes the kept values, waiting up to `wait` for the lock; true when
    // none is left.
    bool Flush(std::chrono::milliseconds wait);

    // True when the database is open; a store that is not works on defaults.
    bool IsOpen() const;
    const std::string& Path() const { return path_; }
    // Where a damaged file was moved, at open or later: a read or write that
    // meets a damaged page moves the file aside the same way and goes on with a
    // fresh store, so that writes are not lost one by one without a word.
    std::optional<std::string> MovedAside() const;
    // The line that tells the user, empty while nothing was moved aside.
    std::string DamageNotice() const;
    // Called with DamageNotice() when a damaged store is moved aside after the
    // store was opened, on the thread whose call found the damage.
    void SetDamageListener(std::function<void(const std::string&)> listener);

  private:
    struct Impl;
    // After a call that found damage: tells the listener, outside the impl's lock.
    void TellDamage() const;

    std::string path_;
    std::unique_ptr<Impl> impl_;
};

} // namespace qova
