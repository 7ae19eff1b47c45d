#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace qova {

// The wall clock and the pauses of the engine, behind an interface so that tests
// can fix the time and skip the waiting.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::time_t Now() = 0;
    // UTC milliseconds, for records that need more than whole seconds.
    virtual std::int64_t NowUtcMs() { return static_cast<std::int64_t>(Now()) * 1000; }
    virtual void Sleep(std::chrono::milliseconds pause) = 0;
};

class SystemClock final : public Clock {
  public:
    std::time_t Now() override;
    std::int64_t NowUtcMs() override;
    void Sleep(std::chrono::milliseconds pause) override;
};

} // namespace qova
