#include "engine/poll_pool.h"

namespace qova {

PollPool::PollPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        threads_.emplace_back([this] { Work(); });
    }
}

PollPool::~PollPool() {
    Stop();
}

PollPool::JobId PollPool::Add(Clock::time_point firstDue, Job job) {
    std::lock_guard<std::mutex> hold(lock_);
    JobId id = nextId_++;
    jobs_.emplace(id, std::make_shared<Entry>(Entry{std::move(job)}));
    due_.push({firstDue, nextOrder_++, id});
    changed_.notify_all();
    return id;
}

void PollPool::Remove(JobId id) {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto found = jobs_.find(id); found != jobs_.end()) {
        found->second->removed = true;
        jobs_.erase(found);
    }
    idle_.notify_all();
}

std::size_t PollPool::Active() const {
    std::lock_guard<std::mutex> hold(lock_);
    return jobs_.size();
}

bool PollPool::WaitUntilIdle(Clock::time_point until) const {
    std::unique_lock<std::mutex> hold(lock_);
    return idle_.wait_until(hold, until, [this] { return jobs_.empty() || stopping_; }) &&
           jobs_.empty();
}

void PollPool::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
        idle_.notify_all();
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void PollPool::Work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (stopping_) {
            return;
        }
        if (!due_.empty() && due_.top().at <= Clock::now()) {
            const Due next = due_.top();
            due_.pop();
            // Whoever waits for the next due poll takes over the watch.
            changed_.notify_one();
            auto found = jobs_.find(next.id);
            if (found == jobs_.end()) {
                continue; // removed while it waited
            }
            // This thread keeps the job alive even if it is removed meanwhile.
            std::shared_ptr<Entry> entry = found->second;
            hold.unlock();
            std::optional<Clock::time_point> again = entry->job();
            hold.lock();
            if (!entry->removed) {
                if (again) {
                    bool first = due_.empty() || *again < due_.top().at;
                    due_.push({*again, nextOrder_++, next.id});
                    if (first) {
                        changed_.notify_all();
                    }
                } else {
                    jobs_.erase(next.id);
                    idle_.notify_all();
                }
            }
            // A job that ends here is destroyed without the lock held.
            hold.unlock();
            entry.reset();
            hold.lock();
            continue;
        }
        if (!due_.empty() && !watching_) {
            // One thread waits for the next due poll; the others sleep until
            // called, so a thousand sites do not wake every thread at each poll.
            watching_ = true;
            // A copy: while this thread waits, another may add to the queue
            // and move its elements.
            const auto at = due_.top().at;
            changed_.wait_until(hold, at);
            watching_ = false;
            continue;
        }
        changed_.wait(hold);
    }
}

} // namespace qova
