#pragma once

#include "platform/Clock.h"

namespace scenara {

// The real clocks of the operating system.
class SystemClock final : public Clock {
  public:
    std::int64_t monotonicMs() const override;
    std::chrono::system_clock::time_point wallTime() const override;
};

}  // namespace scenara
