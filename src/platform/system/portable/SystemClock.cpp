/*
 * Reads elapsed time from the steady clock, which does not go back, and the date from the
 * adjustable system clock.
 */
#include "platform/system/portable/SystemClock.h"

namespace scenara {

std::int64_t SystemClock::MonotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::WallTime() const {
    return std::chrono::system_clock::now();
}

}  // namespace scenara
