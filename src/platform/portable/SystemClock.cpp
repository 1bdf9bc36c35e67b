/*
 * Measures intervals by the steady clock and tells the date by the system clock.
 */
#include "platform/portable/SystemClock.h"

namespace scenara {

std::int64_t SystemClock::monotonicMs() const {
    using namespace std::chrono;
    // The epoch is unspecified, so only differences between readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::wallTime() const {
    return std::chrono::system_clock::now();
}

}  // namespace scenara
