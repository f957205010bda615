// The progress bar's line: share done, runs, rate and time left.
#include <gtest/gtest.h>

#include "progress.h"

namespace {

using verdalis::batch::ProgressBar;

TEST(ProgressBar, ShowsRunsRateAndTimeLeft)
{
    EXPECT_EQ(ProgressBar::Line(3, 10, 500, 2000, 2.0),
              "[#######.......................] 3/10 runs  250 steps/s  0:06 left");
    EXPECT_EQ(ProgressBar::Line(0, 4, 0, 4000, 0.0), "[..............................] 0/4 runs");
    EXPECT_EQ(ProgressBar::Line(1, 100, 1000, 10000000, 1.0),
              "[..............................] 1/100 runs  1000 steps/s  2:46:39 left");
    EXPECT_EQ(ProgressBar::Line(2, 2, 10, 10, 0.5),
              "[##############################] 2/2 runs  20 steps/s  0:00 left");
}

// Runs without steps still move the bar.
TEST(ProgressBar, ZeroStepsCountRuns)
{
    EXPECT_EQ(ProgressBar::Line(5, 10, 0, 0, 1.0), "[###############...............] 5/10 runs");
}

} // namespace
