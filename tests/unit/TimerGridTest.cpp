// The real timers' tick grid: late wake-ups do not move the ticks that follow, and a long stall
// gives one tick, not the ones it missed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/frontend/headless/ManualClock.h"
#include "platform/toolkit/TimerDriver.h"
#include "platform/toolkit/TimerGrid.h"

namespace scenara {
namespace {

TEST(TimerGrid, LateWakeUpsKeepTheTicksOnTheGrid) {
    TimerGrid grid;
    grid.Start(1000, 60000);
    EXPECT_FALSE(grid.Due(60999));  // an early wake-up is no tick
    EXPECT_EQ(grid.Wait(60999), 1);
    EXPECT_TRUE(grid.Due(61250));  // 250 ms late
    EXPECT_EQ(grid.Wait(61250), 59750);
    EXPECT_FALSE(grid.Due(61250));
    EXPECT_TRUE(grid.Due(121000));
    EXPECT_EQ(grid.Wait(121000), 60000);
}

TEST(TimerGrid, AStallGivesOneTickAndTheGridGoesOn) {
    TimerGrid grid;
    grid.Start(0, 1000);
    EXPECT_TRUE(grid.Due(5500));  // five ticks missed, one given
    EXPECT_FALSE(grid.Due(5999));
    EXPECT_EQ(grid.Wait(5500), 500);
    EXPECT_TRUE(grid.Due(6000));
}

TEST(TimerGrid, AWaitIsNeverShorterThanAsked) {
    TimerGrid grid;
    grid.Start(0, 1000);
    EXPECT_EQ(grid.Wait(999, 10), 10);
    EXPECT_EQ(grid.Wait(2000), 0);
}

// The front-ends' driver of a timer control on a system's one-shot timer: armed for the next
// tick of the grid (never sooner than the system allows) while enabled with an interval, stopped
// when not, an early wake-up armed again without a tick.
TEST(TimerDriver, ArmsForTheNextTickTicksWhenDueAndStopsWhenDisabled) {
    ManualClock clock;
    Timer timer("tmrChange");
    int ticks = 0, stops = 0;
    std::vector<std::int64_t> armed;
    timer.onTimer = [&] { ++ticks; };
    TimerDriver driver(
        timer, clock, [&](std::int64_t wait) { armed.push_back(wait); }, [&] { ++stops; }, 10);
    EXPECT_TRUE(armed.empty()) << "no interval, no timer";
    timer.SetInterval(1000);
    EXPECT_EQ(armed, std::vector<std::int64_t>{1000});
    clock.Advance(995);
    driver.Fire();  // early
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(armed.back(), 10);
    clock.Advance(10);
    driver.Fire();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(armed.back(), 995);
    const int stopsBefore = stops;
    const std::size_t armedBefore = armed.size();
    timer.SetEnabled(false);
    EXPECT_GT(stops, stopsBefore);
    driver.Fire();  // a wake-up already on its way
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(armed.size(), armedBefore);
}

}  // namespace
}  // namespace scenara
