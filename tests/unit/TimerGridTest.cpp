// The real timers' tick grid: late wake-ups do not move the ticks that follow, and a long stall
// gives one tick, not the ones it missed.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace scenara
