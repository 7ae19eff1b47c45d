#include "engine/poll_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qova {
namespace {

using namespace std::chrono_literals;
using Clock = PollPool::Clock;

// A site polled every `every`, recording how late each poll started.
struct Ticking {
    explicit Ticking(std::chrono::milliseconds e) : every(e) {}
    std::chrono::milliseconds every;
    std::mutex lock;
    std::vector<Clock::duration> lateness;

    PollPool::Job Job(Clock::time_point& due) {
        return [this, &due]() -> std::optional<Clock::time_point> {
            const auto now = Clock::now();
            std::lock_guard<std::mutex> hold(lock);
            lateness.push_back(now - due);
            due = now + every;
            return due;
        };
    }
};

TEST(PollPool, AHungSiteDelaysNoOtherSite) {
    PollPool pool(4);
    std::atomic<int> hungPolls{0};
    const auto start = Clock::now();
    // Hangs for most of the test, as a site does until its probe's time limit.
    pool.Add(start, [&]() -> std::optional<Clock::time_point> {
        ++hungPolls;
        std::this_thread::sleep_for(2s);
        return Clock::now();
    });
    Ticking a(20ms), b(30ms);
    Clock::time_point dueA = start + 5ms, dueB = start + 10ms;
    pool.Add(dueA, a.Job(dueA));
    pool.Add(dueB, b.Job(dueB));
    std::this_thread::sleep_for(1200ms);
    pool.Stop();

    EXPECT_EQ(hungPolls.load(), 1);
    for (Ticking* site : {&a, &b}) {
        std::lock_guard<std::mutex> hold(site->lock);
        // Polled all along, not only after the hung one let go.
        EXPECT_GT(site->lateness.size(), 10u);
        // Held up by the hung one, a poll would be a second late or more; the
        // bound leaves room for a busy machine.
        for (auto late : site->lateness) {
            EXPECT_LT(late, 500ms);
        }
    }
}

TEST(PollPool, NeverRunsOneSiteTwiceAtOnceAndStopsARemovedOne) {
    PollPool pool(8);
    std::atomic<int> inside{0}, overlaps{0}, runs{0};
    PollPool::JobId id = pool.Add(Clock::now(), [&]() -> std::optional<Clock::time_point> {
        if (++inside > 1) {
            ++overlaps;
        }
        ++runs;
        std::this_thread::sleep_for(5ms);
        --inside;
        return Clock::now(); // due again at once: only the pool holds it back
    });
    std::this_thread::sleep_for(100ms);
    pool.Remove(id);
    std::this_thread::sleep_for(20ms); // the poll in progress ends
    const int afterRemoval = runs.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs.load(), afterRemoval);
    EXPECT_GT(afterRemoval, 3);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(pool.Active(), 0u);
}

TEST(PollPool, ASiteThatIsDoneLeavesAndTheLastLeavingMakesItIdle) {
    PollPool pool(2);
    std::atomic<int> polls{0};
    for (int site = 0; site < 3; ++site) {
        auto left = std::make_shared<int>(3);
        pool.Add(Clock::now(), [&polls, left]() -> std::optional<Clock::time_point> {
            ++polls;
            if (--*left == 0) {
                return std::nullopt;
            }
            return Clock::now() + 1ms;
        });
    }
    EXPECT_TRUE(pool.WaitUntilIdle(Clock::now() + 5s));
    EXPECT_EQ(polls.load(), 9);
    EXPECT_EQ(pool.Active(), 0u);
}

TEST(PollPool, StopWaitsForThePollInProgressAndStartsNoOther) {
    std::atomic<bool> finished{false};
    std::atomic<int> later{0};
    {
        PollPool pool(2);
        pool.Add(Clock::now(), [&]() -> std::optional<Clock::time_point> {
            std::this_thread::sleep_for(600ms);
            finished = true;
            return Clock::now();
        });
        pool.Add(Clock::now() + 300ms, [&]() -> std::optional<Clock::time_point> {
            ++later;
            return Clock::now() + 1h;
        });
        std::this_thread::sleep_for(20ms);
        pool.Stop();
        EXPECT_TRUE(finished.load());
    }
    EXPECT_EQ(later.load(), 0);
}

} // namespace
} // namespace qova
