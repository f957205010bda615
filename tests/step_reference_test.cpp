// Pins the fast growth step to a plain one written straight from the rules:
// the same seed must give the same cells, flags, counter and picture after
// every step, whatever the inputs and the grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "int_convert.h"
#include "same_world.h"
#include "world.h"

namespace {

using verdalis::RandomSource;
using verdalis::StrToInt;
using verdalis::TCell;
using verdalis::World;

// The step as the rules read, cell by cell, painting through TCell::Draw.
double ReferenceStep(World& w, const std::string& deathText, const std::string& percentText)
{
    w.Random().Reseed();
    const std::int32_t deathAge = StrToInt(deathText);
    const double base = StrToInt(percentText) / 100.0;
    for (int y = 0; y < w.Rows; ++y)
        for (int x = 0; x < w.Cols; ++x)
            w.CheckNeighbours(x, y);
    double live = 0;
    auto canvas = w.Canvas();
    for (int y = 0; y < w.Rows; ++y)
        for (int x = 0; x < w.Cols; ++x) {
            TCell& c = w.Cells[x][y];
            c.Age = static_cast<std::int32_t>(static_cast<std::uint32_t>(w.StepCount) -
                                              static_cast<std::uint32_t>(c.Born));
            if (c.Age > deathAge) {
                c.Age = 0;
                c.SetState(0);
                c.Prob = base;
            }
            if (w.Neighbours[x][y] == 1) {
                const double r = w.Random().NextDouble();
                if (r < c.Prob) {
                    if (c.State == 0) {
                        c.Born = w.StepCount;
                        c.Age = 0;
                    }
                    c.SetState(1);
                } else {
                    if (c.Prob == base) c.Born = w.StepCount;
                    c.Prob = c.Prob * c.Prob;
                }
            }
            w.Neighbours[x][y] = 0;
            c.Gray = static_cast<std::int32_t>((255u - 5u * static_cast<std::uint32_t>(c.Age)) *
                                               static_cast<std::uint32_t>(c.State));
            c.Draw(canvas);
            live += c.State;
        }
    w.StepCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(w.StepCount) + 1u);
    return live;
}

struct RunCase {
    const char* name;
    int width, height;
    const char* percent;
    const char* death;
    bool randomCells;
    int steps;
    std::int32_t startCount = 0;
};

class FastStep : public ::testing::TestWithParam<RunCase> {};

TEST_P(FastStep, MatchesTheReferenceEveryStep)
{
    const RunCase& rc = GetParam();
    auto make = [&] {
        return World({.panelWidth = rc.width,
                      .panelHeight = rc.height,
                      .percentText = rc.percent,
                      .randomCells = rc.randomCells,
                      .random = RandomSource::Fixed(0xC0FFEE)});
    };
    World fast = make(), ref = make();
    fast.StepCount = ref.StepCount = rc.startCount;
    for (int k = 1; k <= rc.steps; ++k) {
        const double a = fast.Step(rc.death, rc.percent);
        const double b = ReferenceStep(ref, rc.death, rc.percent);
        ASSERT_EQ(a, b) << "live after step " << k;
        ASSERT_TRUE(SameWorld(fast, ref)) << "after step " << k;
    }
    // Both drew the same numbers: the generators still agree.
    EXPECT_EQ(fast.Random().NextDouble(), ref.Random().NextDouble());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FastStep,
    ::testing::Values(RunCase{"Designed", 404, 404, "50", "30", false, 300},
                      RunCase{"RandomSeeds", 404, 404, "50", "30", true, 200},
                      RunCase{"ShortLives", 404, 404, "70", "5", true, 150},
                      RunCase{"Certain", 404, 404, "100", "30", false, 80},
                      RunCase{"Never", 404, 404, "0", "30", false, 40},
                      RunCase{"AboveOne", 120, 120, "150", "30", true, 40},
                      RunCase{"Negative", 120, 120, "-20", "30", true, 40},
                      RunCase{"DeathMinusOne", 120, 120, "60", "-1", true, 60},
                      RunCase{"LongLives", 120, 120, "40", "200", true, 300},
                      RunCase{"ClippedPanel", 406, 402, "50", "30", true, 120},
                      RunCase{"WiderThanCells", 405, 403, "50", "30", true, 60},
                      RunCase{"Narrow", 12, 200, "50", "10", true, 100},
                      RunCase{"SingleCell", 4, 4, "50", "3", false, 30},
                      RunCase{"CounterWraps", 60, 60, "50", "30", true, 30, INT32_MAX - 10}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
