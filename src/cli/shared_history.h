#pragma once

#include "engine/poll_report.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "metrics/metrics_registry.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qova {
class SettingsStore;
}

namespace qova::cli {

// The history of every site of one process: one file and one recorder, taken
// in turn by the poll threads, and the uptime the metrics read from it.
class SharedHistory final : public PollObserver, public UptimeSource {
  public:
    SharedHistory(SettingsStore& store, std::function<void(const std::string&)> tell);

    void PollRecorded(const PollReport& report) override;
    // From the hourly roll-ups: a window's ratio is exact to the hour, which is
    // all a dashboard's uptime needs, and costs a few hundred rows at most.
    std::optional<double> Uptime(const std::string& address, std::chrono::seconds span) override;

  private:
    std::mutex mutex_;
    HistoryStore history_;
    HistoryRecorder recorder_;
};

} // namespace qova::cli
