/*
 * Publishes the metrics registry two ways. The HTTP server's render callback reads the registry on
 * each scrape, and a background thread rewrites a text file. PollFinished only marks the file
 * dirty and wakes the writer. The writer writes outside the lock and then waits up to a second, so
 * a burst of polls costs one write. Close stops the server, sets closing_ and joins the writer,
 * which still performs a pending write before it returns.
 */
#include "metrics_outlets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qova::cli {
namespace {

// The shortest time between two writes of the text file.
constexpr std::chrono::seconds kTextfileGap{1};

// Writes all of text, retrying after signal interruptions and short writes. Returns false on a
// write error or a zero-byte write.
bool WriteAllTo(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

MetricsOutlets::~MetricsOutlets() {
    Close();
}

bool MetricsOutlets::Open(const std::string& listen, const std::string& textfile,
                          std::string& error) {
    // The render lambda captures this, so each scrape renders the registry afresh.
    if (!listen.empty() && !server_.Start(
                               listen, [this] { return registry_.Render(); }, error)) {
        return false;
    }
    if (!textfile.empty()) {
        textfile_ = textfile;
        // textfile_ is set before the thread starts, because the thread reads it without the lock.
        writer_ = std::thread([this] { WriteTextfiles(); });
    }
    return true;
}

void MetricsOutlets::PollFinished() {
    if (textfile_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    dirty_ = true;
    wake_.notify_one();
}

void MetricsOutlets::Close() {
    // A second Close, as the destructor makes after an explicit call, finds the daemon stopped and
    // the writer no longer joinable, so it does nothing more.
    server_.Stop();
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
        wake_.notify_one();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

void MetricsOutlets::WriteTextfiles() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return dirty_ || closing_; });
        // A wake with nothing dirty can only mean closing, and any pending write happened on an
        // earlier pass.
        if (!dirty_) {
            return;
        }
        dirty_ = false;
        // The write happens with the lock released, so PollFinished never waits on disk I/O. A
        // poll that finishes meanwhile sets dirty_ again for the next pass.
        hold.unlock();
        int failure = WriteTextfile();
        hold.lock();
        // Said once when it starts failing and once when it works again.
        if ((failure != 0) != failing_) {
            failing_ = failure != 0;
            if (failing_) {
                std::fprintf(stderr, "qova-cli monitor: cannot write %s: %s\n", textfile_.c_str(),
                             std::strerror(failure));
            } else {
                std::fprintf(stderr, "qova-cli monitor: %s is written again\n", textfile_.c_str());
            }
        }
        // The polls of the next second gather into one write.
        wake_.wait_for(hold, kTextfileGap, [this] { return closing_; });
    }
}

int MetricsOutlets::WriteTextfile() {
    const std::string text = registry_.Render();
    // mkstemp fills in the XXXXXX in place, so temporary holds the real name afterwards. It sits
    // beside the target, so the rename stays within one directory.
    std::string temporary = textfile_ + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return errno;
    }
    // A collector running as another user must be able to read it.
    int failure = 0;
    if (::fchmod(fd, 0644) != 0 || !WriteAllTo(fd, text)) {
        // A zero-byte write can leave errno at 0, so EIO is reported in that case.
        failure = errno != 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    // The rename happens only after a full write and close, and replaces the old file in one step.
    if (failure == 0 && ::rename(temporary.c_str(), textfile_.c_str()) != 0) {
        failure = errno;
    }
    // On any failure the temporary file is removed, so it does not pile up beside the target.
    if (failure != 0) {
        ::unlink(temporary.c_str());
    }
    return failure;
}

} // namespace qova::cli
