#pragma once

#include "metrics/metrics_registry.h"
#include "metrics_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qova::cli {

// Where the metrics go: the /metrics endpoint a scraper reads, and a text file
// for a collector that reads files. The file is written whole under a temporary
// name and renamed over the old one, so a reader never sees half of it; after
// a poll, but no more than once a second, so a thousand sites cost one write.
class MetricsOutlets {
  public:
    explicit MetricsOutlets(const MetricsRegistry& registry) : registry_(registry) {}
    ~MetricsOutlets(); // Close()

    // Opens what is asked for (either may be empty). False with the reason.
    bool Open(const std::string& listen, const std::string& textfile, std::string& error);
    // A poll was recorded: the file is due for a write.
    void PollFinished();
    // Stops serving, and writes the file one last time when a poll is not in it.
    void Close();

    const MetricsServer& server() const { return server_; }

  private:
    void WriteTextfiles();
    int WriteTextfile(); // 0, or the errno of the failure

    const MetricsRegistry& registry_;
    MetricsServer server_;
    std::string textfile_;
    std::thread writer_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool dirty_ = false;
    bool closing_ = false;
    bool failing_ = false;
};

} // namespace qova::cli
