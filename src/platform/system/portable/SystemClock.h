#pragma once

#include "platform/Clock.h"

namespace scenara {

// The real clocks of the operating system.
class SystemClock final : public Clock {
  public:
    std::int64_t MonotonicMs() const override;
    std::chrono::system_clock::time_point WallTime() const override;
};

}  // namespace scenara
