#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

namespace qova {

// Runs the polls of many sites on a few threads. Each site is a job that runs
// one poll and says when it is due again (or that it is done). A job is never
// run twice at once, so a site that hangs holds one thread until its probe's
// time limit and no other site waits for it while another thread is free; the
// pool is sized so that a handful of hung sites leave the others on time.
class PollPool {
  public:
    using Clock = std::chrono::steady_clock;
    // Runs one poll; returns when the next one is due, or nothing to stop.
    using Job = std::function<std::optional<Clock::time_point>()>;
    using JobId = long long;

    explicit PollPool(std::size_t threads);
    ~PollPool(); // Stop()
    PollPool(const PollPool&) = delete;
    PollPool& operator=(const PollPool&) = delete;

    JobId Add(Clock::time_point firstDue, Job job);
    // The job runs no more; a poll of it in progress still finishes, on its thread.
    void Remove(JobId id);
    // Jobs that have neither finished nor been removed.
    std::size_t Active() const;
    // Waits until no job is left or `until` passes; true when none is left.
    bool WaitUntilIdle(Clock::time_point until) const;
    // No poll starts any more; waits for those in progress.
    void Stop();

    std::size_t Threads() const { return threads_.size(); }

  private:
    struct Entry {
        Job job;
        bool removed = false;
    };
    struct Due {
        Clock::time_point at;
        long long order; // first come, first run among polls due at once
        JobId id;
        bool operator>(const Due& other) const {
            return at != other.at ? at > other.at : order > other.order;
        }
    };

    void Work();

    mutable std::mutex lock_;
    std::condition_variable changed_;      // the due polls changed
    mutable std::condition_variable idle_; // a job ended
    bool watching_ = false;                // a thread waits for the next due poll
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
    std::map<JobId, std::shared_ptr<Entry>> jobs_;
    JobId nextId_ = 1;
    long long nextOrder_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace qova
