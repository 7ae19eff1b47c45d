#include "logs/log_reader.h"

#include "logs/log_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qova {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
// Bytes of one read kept for the next, so a cut near the start of a read can
// still look back at the end of the last character before it.
constexpr std::size_t kCarry = 8;
constexpr int kOpenAttempts = 200;
constexpr std::chrono::milliseconds kOpenPause{5};

std::string FullPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Finds the rows of a log as its bytes stream past, and hands them over in
// batches through the gate.
class RowIndexer {
  public:
    RowIndexer(const std::stop_token& stop, BatchGate& gate, LogRowsSink& sink)
        : stop_(stop), gate_(gate), sink_(sink) {}

    // `buffer` holds the bytes from `bufferStart` on; the bytes before
    // `fresh` were seen already (the carry of the last read).
    void Scan(std::string_view buffer, std::uint64_t bufferStart, std::uint64_t fresh) {
        buffer_ = buffer;
        bufferStart_ = bufferStart;
        const std::uint64_t bufferEnd = bufferStart + buffer.size();
        std::uint64_t scan = fresh;
        while (scan < bufferEnd) {
            const void* found = std::memchr(buffer.data() + (scan - bufferStart), '\n',
                                            static_cast<std::size_t>(bufferEnd - scan));
            if (found == nullptr) {
                // The line goes on past this read: cut what is surely longer than
                // a row, and keep a few bytes so that a CR LF is not split.
                while (bufferEnd - rowStart_ > kRowBytes + 2) {
                    Cut();
                }
                return;
            }
            const std::uint64_t newline =
                bufferStart +
                static_cast<std::uint64_t>(static_cast<const char*>(found) - buffer.data());
            std::uint64_t lineEnd = newline;
            if (newline > rowStart_ && At(newline - 1) == '\r') {
                --lineEnd;
            }
            while (lineEnd - rowStart_ > kRowBytes) {
                Cut();
            }
            EndRow(newline + 1, false);
            scan = newline + 1;
        }
    }

    // The end of the file: a last line without its line end is a row too.
    void Finish(std::uint64_t fileEnd) {
        if (fileEnd > rowStart_) {
            EndRow(fileEnd, false);
        }
    }

    // False when a stop was requested.
    bool Flush() {
        if (batch_.empty()) {
            return !stop_.stop_requested();
        }
        if (!gate_.Enter(stop_)) {
            return false;
        }
        sink_.Rows(std::move(batch_), rowStart_);
        batch_ = {};
        return true;
    }

  private:
    char At(std::uint64_t offset) const { return buffer_[offset - bufferStart_]; }

    // Ends the current row kRowBytes in, or up to three bytes earlier where
    // that would cut a character in two; the line continues on the next row.
    void Cut() {
        std::uint64_t cut = rowStart_ + kRowBytes;
        for (int back = 0; back < 3 && IsContinuationByte(At(cut)); ++back) {
            --cut;
        }
        if (IsContinuationByte(At(cut))) {
            cut = rowStart_ + kRowBytes; // not UTF-8 after all: cut where the row is full
        }
        EndRow(cut, true);
    }

    void EndRow(std::uint64_t end, bool lineGoesOn) {
        batch_.push_back(rowStart_ | (continued_ ? kContinuedRow : 0));
        rowStart_ = end;
        continued_ = lineGoesOn;
    }

    const std::stop_token& stop_;
    BatchGate& gate_;
    LogRowsSink& sink_;
    std::string_view buffer_;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t rowStart_ = 0;
    bool continued_ = false;
    std::vector<std::uint64_t> batch_;
};

// The log for one read; the writer holds it only for the moment of a write,
// so a held log is tried again a few times.
std::optional<LockedLogFile> OpenWhenFree(const std::string& path, const std::stop_token& stop) {
    for (int attempt = 0; attempt < kOpenAttempts && !stop.stop_requested(); ++attempt) {
        if (auto file = LockedLogFile::Open(path, LockedLogFile::Mode::Read)) {
            return file;
        }
        std::this_thread::sleep_for(kOpenPause);
    }
    return std::nullopt;
}

} // namespace

bool BatchGate::Enter(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!taken_.wait(lock, stop, [this] { return inFlight_ < limit_; })) {
        return false;
    }
    ++inFlight_;
    return true;
}

void BatchGate::Leave() {
    {
        std::lock_guard lock(mutex_);
        if (inFlight_ > 0) {
            --inFlight_;
        }
    }
    taken_.notify_all();
}

LogReadEnd IndexLog(const std::string& path, const std::stop_token& stop, BatchGate& gate,
                    LogRowsSink& sink, LogBatchSizes sizes) {
    if (stop.stop_requested()) {
        return LogReadEnd::Stopped;
    }
    std::optional<LockedLogFile> file = LockedLogFile::Open(path, LockedLogFile::Mode::Read);
    if (!file || !IsRegularFile(file->Fd())) {
        return LogReadEnd::CouldNotOpen;
    }
    // The rows of the log as it is now; what the writer adds meanwhile shows
    // at the next Refresh.
    const off_t size = file->EndOffset();
    sink.Opened(FullPath(path));

    RowIndexer indexer(stop, gate, sink);
    std::string buffer;
    std::uint64_t bufferStart = 0;
    std::size_t readSize = std::max<std::size_t>(sizes.first, 1);
    while (!stop.stop_requested()) {
        const std::uint64_t offset = bufferStart + buffer.size();
        const auto end = static_cast<std::uint64_t>(std::max<off_t>(size, 0));
        if (offset >= end) {
            break;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(readSize, end - offset));
        // The lock is held for one read at a time, so the writer, the view's
        // own reads and Clear Log wait at most for one read.
        if (!file) {
            file = OpenWhenFree(path, stop);
            if (!file) {
                break; // stopped, or held for longer than a write takes: show what was read
            }
        }
        const std::size_t kept = buffer.size();
        buffer.resize(kept + want);
        ssize_t n = ::pread(file->Fd(), buffer.data() + kept, want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            buffer.resize(kept);
            continue;
        }
        file.reset();
        if (n <= 0) {
            buffer.resize(kept);
            break; // the end (the log was cleared meanwhile), or a read error
        }
        buffer.resize(kept + static_cast<std::size_t>(n));
        indexer.Scan(buffer, bufferStart, bufferStart + kept);
        if (!indexer.Flush()) {
            return LogReadEnd::Stopped;
        }
        const std::size_t carry = std::min(kCarry, buffer.size());
        bufferStart += buffer.size() - carry;
        buffer.erase(0, buffer.size() - carry);
        readSize = std::max<std::size_t>(sizes.rest, 1);
    }
    if (stop.stop_requested()) {
        return LogReadEnd::Stopped;
    }
    indexer.Finish(bufferStart + buffer.size());
    return indexer.Flush() ? LogReadEnd::Finished : LogReadEnd::Stopped;
}

std::optional<std::string> ReadLogBytes(const std::string& path, std::uint64_t from,
                                        std::uint64_t to) {
    std::optional<LockedLogFile> file = LockedLogFile::Open(path, LockedLogFile::Mode::Read);
    if (!file || !IsRegularFile(file->Fd())) {
        return std::nullopt;
    }
    std::string bytes(to > from ? static_cast<std::size_t>(to - from) : 0, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(file->Fd(), bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the file has shrunk, or cannot be read further
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string LogRowText(std::string_view rowBytes) {
    if (!rowBytes.empty() && rowBytes.back() == '\n') {
        rowBytes.remove_suffix(1);
        if (!rowBytes.empty() && rowBytes.back() == '\r') {
            rowBytes.remove_suffix(1);
        }
    }
    std::string text;
    text.reserve(rowBytes.size());
    for (unsigned char c : rowBytes) {
        if (c < 0x20 && c != '\t') {
            text += kReplacement;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::size_t RowCut(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) {
        return text.size();
    }
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && IsContinuationByte(text[cut]); ++back) {
        --cut;
    }
    return IsContinuationByte(text[cut]) ? limit : cut;
}

bool ClearLog(const std::string& path) {
    return LockedLogFile::Open(path, LockedLogFile::Mode::Truncate).has_value();
}

} // namespace qova
