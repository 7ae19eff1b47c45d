#include "engine/episode_lock.h"

#include "net/deadline.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace qova {
namespace {

// FNV-1a over the address with ASCII letters folded: a fixed-length name
// that any address text, whatever bytes it holds, maps to.
uint64_t FoldedHash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<unsigned char>(byte - 'A' + 'a');
        }
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string EpisodeLock::PathFor(const std::string& folder, const std::string& address) {
    char name[40];
    std::snprintf(name, sizeof name, "/episode-%016llx.lock",
                  static_cast<unsigned long long>(FoldedHash(address)));
    return folder + name;
}

EpisodeLock::EpisodeLock(const std::string& folder, const std::string& address,
                         std::chrono::milliseconds wait, const net::CancelSignal* cancel) {
    if (folder.empty()) {
        return;
    }
    int fd = ::open(PathFor(folder, address).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline || (cancel && cancel->Raised())) {
            ::close(fd);
            return;
        }
        // flock has no time limit of its own: try again shortly, or at once
        // when the cancel signal comes.
        pollfd stop{cancel ? cancel->Fd() : -1, POLLIN, 0};
        ::poll(&stop, 1, 20);
    }
}

EpisodeLock::~EpisodeLock() {
    if (fd_ >= 0) {
        // Closing the file lets go of the lock.
        ::close(fd_);
    }
}

} // namespace qova
