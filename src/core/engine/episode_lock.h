#pragma once

#include <chrono>
#include <string>

namespace qova {
namespace net {
class CancelSignal;
}

// Two monitors of one address (two windows, or a window and qova-cli monitor)
// share its failure episode through the store's "Warned". A notice rule holds
// this lock while it reads "Warned", mails and writes it, so that the second
// monitor reads the first one's outcome instead of mailing the same alert.
//
// An advisory lock (flock) on a small file per address in the store's folder;
// the kernel lets go of it when a process ends, however it ends.
class EpisodeLock {
  public:
    // Waits at most `wait` for the lock, and not at all once `cancel` is
    // raised (the program is stopping). When it cannot be had in time (a
    // monitor stuck mid-mail) the rule goes on without it: better a second
    // alert than none. An empty folder locks nothing.
    EpisodeLock(const std::string& folder, const std::string& address,
                std::chrono::milliseconds wait, const net::CancelSignal* cancel = nullptr);
    ~EpisodeLock();
    EpisodeLock(const EpisodeLock&) = delete;
    EpisodeLock& operator=(const EpisodeLock&) = delete;

    bool Held() const { return fd_ >= 0; }

    // The lock file of an address: the same for every spelling the store takes
    // as the same section (letter case of ASCII letters).
    static std::string PathFor(const std::string& folder, const std::string& address);

  private:
    int fd_ = -1;
};

} // namespace qova
