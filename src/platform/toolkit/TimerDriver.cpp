#include "platform/toolkit/TimerDriver.h"

#include <utility>

namespace scenara {

TimerDriver::TimerDriver(Timer& timer, const Clock& clock, Arm arm, Stop stop, std::int64_t least)
    : timer_(timer), clock_(clock), arm_(std::move(arm)), stop_(std::move(stop)), least_(least) {
    timer_.Observe([this] { Sync(); });
    Sync();
}

void TimerDriver::Sync() {
    const bool on = timer_.Enabled() && timer_.Interval() > 0;
    if (on == running_ && timer_.Interval() == interval_)
        return;
    running_ = on;
    interval_ = timer_.Interval();
    stop_();
    if (!running_)
        return;
    grid_.Start(clock_.MonotonicMs(), interval_);
    ArmForNextTick();
}

void TimerDriver::Fire() {
    stop_();
    if (!running_)
        return;
    const bool due = grid_.Due(clock_.MonotonicMs());
    ArmForNextTick();
    if (due)
        timer_.Tick();
}

void TimerDriver::ArmForNextTick() {
    arm_(grid_.Wait(clock_.MonotonicMs(), least_));
}

}  // namespace scenara
