#pragma once

#include <cstdint>
#include <functional>

#include "platform/Clock.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/TimerGrid.h"

namespace scenara {

// Drives one Timer control with a system's one-shot timer whose ticks stay on a fixed grid from
// the moment the control was enabled (TimerGrid). The front-end gives the system's timer as
// `arm` (start it to go off once, in this many milliseconds, never fewer than `least`) and
// `stop`, and calls Fire when it went off.
class TimerDriver {
  public:
    using Arm = std::function<void(std::int64_t waitMs)>;
    using Stop = std::function<void()>;

    TimerDriver(Timer& timer, const Clock& clock, Arm arm, Stop stop, std::int64_t least = 0);
    TimerDriver(const TimerDriver&) = delete;
    TimerDriver& operator=(const TimerDriver&) = delete;

    // The system's timer went off: ticks the control when a tick of the grid is due.
    void Fire();

  private:
    // Follows the control's Enabled and Interval.
    void Sync();
    void ArmForNextTick();

    Timer& timer_;
    const Clock& clock_;
    Arm arm_;
    Stop stop_;
    std::int64_t least_;
    bool running_ = false;
    int interval_ = 0;
    TimerGrid grid_;
};

}  // namespace scenara
