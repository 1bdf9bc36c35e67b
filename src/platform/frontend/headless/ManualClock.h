#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"

namespace scenara {

class Timer;

// A clock that moves only when told, and fires the timers attached to it as it moves: hours of
// ticks run in microseconds.
class ManualClock final : public Clock {
  public:
    std::int64_t MonotonicMs() const override { return nowMs_; }
    std::chrono::system_clock::time_point WallTime() const override;

    // The wall time at monotonic 0.
    void SetWallOrigin(std::chrono::system_clock::time_point t) { wallOrigin_ = t; }

    // Drives `timer`: from now on it ticks every interval while enabled. Enabling it, or
    // changing its interval, starts its count afresh, as a real interval timer does.
    void Attach(Timer& timer);

    // Moves time forward by `ms`, firing every due tick in time order (timers due at the same
    // moment in the order they were attached). A handler that runs during a tick sees the time
    // of that tick.
    void Advance(std::int64_t ms);

  private:
    struct Entry {
        Timer* timer;
        bool enabled;
        int interval;
        std::int64_t due;
    };
    void Sync(Entry& e);

    std::int64_t nowMs_ = 0;
    std::chrono::system_clock::time_point wallOrigin_{std::chrono::seconds(1'800'000'000)};
    std::vector<Entry> timers_;
};

}  // namespace scenara
