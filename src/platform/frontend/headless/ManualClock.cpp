/*
 * Simulates time by jumping from one due tick to the next, with timers reporting their changes
 * through an observer.
 */
#include "platform/frontend/headless/ManualClock.h"

#include "platform/toolkit/Controls.h"

namespace scenara {

std::chrono::system_clock::time_point ManualClock::WallTime() const {
    return wallOrigin_ + std::chrono::milliseconds(nowMs_);
}

void ManualClock::Sync(Entry& e) {
    // A zero interval counts as disabled; otherwise Advance would never get past it.
    const bool enabled = e.timer->Enabled() && e.timer->Interval() > 0;
    if (enabled != e.enabled || e.timer->Interval() != e.interval) {
        e.enabled = enabled;
        e.interval = e.timer->Interval();
        e.due = nowMs_ + e.interval;
    }
}

void ManualClock::Attach(Timer& timer) {
    timers_.push_back({&timer, false, 0, 0});
    const std::size_t index = timers_.size() - 1;
    Sync(timers_[index]);
    // Captures the index, as a later Attach may move the entries.
    timer.Observe([this, index] { Sync(timers_[index]); });
}

void ManualClock::Advance(std::int64_t ms) {
    const std::int64_t end = nowMs_ + ms;
    for (;;) {
        Entry* next = nullptr;
        for (Entry& e : timers_) {
            if (e.enabled && e.due <= end && (!next || e.due < next->due))
                next = &e;
        }
        if (!next)
            break;
        nowMs_ = next->due;
        // Set before Tick, whose handler may restart the timer or attach others. Interval 100 and
        // Advance(250) tick at 100 and 200, leaving 300 due.
        next->due += next->interval;
        next->timer->Tick();
    }
    nowMs_ = end;
}

}  // namespace scenara
