#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qova {

// Keeps the log indexer at most a few batches ahead of the view that takes
// them, so a view that is slow to take batches slows the indexer instead of
// queueing the whole index.
class BatchGate {
  public:
    explicit BatchGate(int limit) : limit_(limit) {}

    // Waits until one more batch may be handed over. False, at once, when a
    // stop is or gets requested: a stopping indexer never waits for its view.
    bool Enter(const std::stop_token& stop);
    // The view has taken a batch.
    void Leave();

  private:
    std::mutex mutex_;
    std::condition_variable_any taken_;
    int inFlight_ = 0;
    int limit_;
};

// The viewer shows a log as rows: each line of the file is a row, and a line
// longer than kRowBytes continues on further rows, so that no row costs more
// than a screenful to lay out however long the line. A row never ends inside
// a UTF-8 character.
inline constexpr std::size_t kRowBytes = 2048;
// Set on a row's start offset when the row continues the line of the row
// before it.
inline constexpr std::uint64_t kContinuedRow = std::uint64_t{1} << 63;

// Where the indexer's results go; called on the indexer's thread.
class LogRowsSink {
  public:
    virtual ~LogRowsSink() = default;
    // The log is open (and locked); `fullPath` is its absolute path.
    virtual void Opened(const std::string& fullPath) = 0;
    // The start offsets of the next rows (with kContinuedRow where a row
    // continues a line) and where the last of them ends. Each batch starts
    // where the one before ended.
    virtual void Rows(std::vector<std::uint64_t> starts, std::uint64_t end) = 0;
};

// The sizes of the indexer's reads: a small first one, so the first rows show
// at once, then larger ones. A batch of rows goes out after each read.
struct LogBatchSizes {
    std::size_t first = 64 * 1024;
    std::size_t rest = 1024 * 1024;
};

enum class LogReadEnd { CouldNotOpen, Stopped, Finished };

// Indexes the rows of the log at `path`, from its start to its end when it was
// opened. The log's lock is taken for each read and let go before the rows go
// out, so the writer and the view's own reads are never held up for longer
// than one read. Only a regular file is read: a device or a pipe could stream
// for ever. Only the offsets are kept, never the text.
LogReadEnd IndexLog(const std::string& path, const std::stop_token& stop, BatchGate& gate,
                    LogRowsSink& sink, LogBatchSizes sizes = {});

// The bytes of the log at `path` from `from` up to `to` (fewer when the file
// has shrunk since), read under the log's lock, which is held only for the
// read. Empty when the log cannot be opened or someone holds it.
std::optional<std::string> ReadLogBytes(const std::string& path, std::uint64_t from,
                                        std::uint64_t to);

// The text a row shows, from its bytes: the line end of a row that ends its
// line is removed, and control characters other than tab become U+FFFD, so
// nothing the log holds can break the view's rows.
std::string LogRowText(std::string_view rowBytes);

// Where a row that starts at `text[0]` may end at the latest, `limit` bytes
// in, without cutting a UTF-8 character in two.
std::size_t RowCut(std::string_view text, std::size_t limit);

// "Clear Log": empties the log, creating it when missing, under its lock.
// False when the file cannot be opened or someone holds it.
bool ClearLog(const std::string& path);

} // namespace qova
