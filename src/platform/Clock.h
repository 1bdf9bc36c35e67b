#pragma once

#include <chrono>
#include <cstdint>

namespace scenara {

// Time, injected so that hours of timer ticks can be run in a test in microseconds.
class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic time in milliseconds since an arbitrary origin; never goes back. Timers are
    // scheduled on it.
    virtual std::int64_t MonotonicMs() const = 0;

    // The wall clock (system time) at the finest resolution the platform has. The random source
    // is reseeded from it, so two readings in quick succession must differ.
    virtual std::chrono::system_clock::time_point WallTime() const = 0;
};

}  // namespace scenara
