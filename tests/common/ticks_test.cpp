// The round-tick rule of the chart and the figures: steps of 1, 2 or 5 times
// a power of ten, ticks from a multiple of the step, labels without exponents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "ticks.h"

using verdalis::FirstTick;
using verdalis::NiceStep;
using verdalis::TickDecimals;

namespace {

struct StepCase {
    const char* name;
    double span;
    int intervals;
    double step;
};

class TickSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(TickSteps, AreOneTwoOrFiveTimesAPowerOfTenNearTheIntervalsAsked)
{
    const StepCase& c = GetParam();
    EXPECT_DOUBLE_EQ(NiceStep(c.span, c.intervals), c.step);
}

INSTANTIATE_TEST_SUITE_P(Spans, TickSteps,
                         ::testing::Values(
                             // The window's chart: the grid's cells and 100, about six intervals.
                             StepCase{"Grid101", 10301, 6, 2000},
                             StepCase{"Grid1000", 1000100, 6, 200000},
                             StepCase{"Steps200", 200, 6, 50},
                             // Just above 1, 2 or 5 times a power of ten, the nearer step and
                             // not the next larger: 6.5 intervals rather than 2.6.
                             StepCase{"Span1300", 1300, 6, 200}, StepCase{"Span130", 130, 5, 20},
                             // Below one.
                             StepCase{"Fractions", 1, 5, 0.2}, StepCase{"Tiny", 0.0003, 6, 0.00005},
                             // Nothing to divide: one.
                             StepCase{"Empty", 0, 5, 1}, StepCase{"Negative", -5, 5, 1},
                             StepCase{"Infinite", std::numeric_limits<double>::infinity(), 5, 1},
                             StepCase{"NaN", std::numeric_limits<double>::quiet_NaN(), 5, 1},
                             StepCase{"NoIntervals", 100, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TickStart, IsTheFirstMultipleOfTheStepAtOrAboveTheLow)
{
    EXPECT_EQ(FirstTick(0, 50), 0);
    EXPECT_EQ(FirstTick(1, 50), 50);
    EXPECT_EQ(FirstTick(150, 50), 150);
    EXPECT_EQ(FirstTick(-120, 50), -100);
    // No "-0" label for a range that starts just below zero.
    EXPECT_FALSE(std::signbit(FirstTick(-0.5, 50)));
}

// With the decimals the rule gives, every tick of every step writes as the
// plain number it is: no exponent, and no two ticks alike.
TEST(TickLabels, WriteEveryTickOfEveryStepPlainAndApart)
{
    for (double decade = 1e-4; decade <= 1e10; decade *= 10)
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = NiceStep(factor * decade * 6, 6);
            const int decimals = TickDecimals(step);
            std::string last;
            for (int i = 0; i <= 6; ++i) {
                char text[64];
                std::snprintf(text, sizeof text, "%.*f", decimals, i * step);
                EXPECT_EQ(std::string(text).find_first_of("eE"), std::string::npos) << text;
                EXPECT_NE(text, last) << "step " << step;
                EXPECT_NEAR(std::stod(text), i * step, step * 1e-6) << text;
                last = text;
            }
        }
    EXPECT_EQ(TickDecimals(200000), 0);
    EXPECT_EQ(TickDecimals(1), 0);
    EXPECT_EQ(TickDecimals(0.5), 1);
    EXPECT_EQ(TickDecimals(0.01), 2);
    EXPECT_EQ(TickDecimals(0.05), 2);
}

} // namespace
