#pragma once

#include <algorithm>
#include <cstdint>

namespace scenara {

// The ticks of an interval timer on a fixed grid from the moment it was started, so that they do
// not drift over hours, whatever the system's own timer adds to each wait. After a long stall (a
// suspended machine) the missed ticks are not made up. Times are the clock's monotonic
// milliseconds.
class TimerGrid {
  public:
    void Start(std::int64_t now, int interval) {
        interval_ = interval;
        next_ = now + interval;
    }

    // Whether a tick is due at `now`; when it is, the grid moves on to its first tick after now.
    bool Due(std::int64_t now) {
        if (now < next_)
            return false;
        next_ += interval_ * ((now - next_) / interval_ + 1);
        return true;
    }

    // How long from `now` until the next tick, never less than `least`.
    std::int64_t Wait(std::int64_t now, std::int64_t least = 0) const {
        return std::max<std::int64_t>(least, next_ - now);
    }

  private:
    std::int64_t interval_ = 1;
    std::int64_t next_ = 0;
};

}  // namespace scenara
