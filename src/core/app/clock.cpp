/*
 * Implements the clock with the real system time and a real blocking sleep of the calling thread.
 */
#include "app/clock.h"

#include <thread>

namespace qova {

std::time_t SystemClock::Now() {
    return std::time(nullptr);
}

std::int64_t SystemClock::NowUtcMs() {
    using namespace std::chrono;
    // Milliseconds since the epoch, finer than the base class's whole seconds times 1000.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

} // namespace qova
