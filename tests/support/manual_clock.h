#pragma once

#include "app/clock.h"

#include <chrono>
#include <ctime>

namespace qova::test {

// A clock set by hand. A pause takes no time: the pauses are only added up,
// for the tests that check how long the engine meant to wait.
struct ManualClock final : Clock {
    explicit ManualClock(std::time_t start) : now(start) {}
    std::time_t Now() override { return now; }
    void Sleep(std::chrono::milliseconds pause) override { slept += pause; }
    std::time_t now;
    std::chrono::milliseconds slept{0};
};

// A clock set by hand that a pause moves on, by its whole seconds.
struct AdvancingClock final : Clock {
    explicit AdvancingClock(std::time_t start) : now(start) {}
    std::time_t Now() override { return now; }
    void Sleep(std::chrono::milliseconds pause) override {
        now += static_cast<std::time_t>(pause.count() / 1000);
    }
    std::time_t now;
};

} // namespace qova::test
