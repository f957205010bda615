// Pins the growth step to a plain one written straight from the rules: with
// every kernel this processor has, the same seed must give the same cells,
// flags, counter and picture after every step, whatever the inputs and the
// grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "int_convert.h"
#include "same_world.h"
#include "units.h"
#include "world.h"
#include "world_kernels.h"

namespace {

using verdalis::RandomSource;
using verdalis::StrToInt;
using verdalis::TCell;
using verdalis::U;
using verdalis::World;
using verdalis::Wrap;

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
            c.Age = Wrap(U(w.StepCount) - U(c.Born));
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
            c.Gray = Wrap((255u - 5u * U(c.Age)) * U(c.State));
            c.Draw(canvas);
            live += c.State;
        }
    w.StepCount = Wrap(U(w.StepCount) + 1u);
    return live;
}

// One run: a world stepped by one of the step's kernels against the same
// world stepped by the reference, compared after every step.
struct RunCase {
    const char* name;
    int width, height; // the drawing panel, in pixels
    const char* percent;
    const char* death;
    bool randomCells;
    int steps;
    std::int32_t startCount = 0;
    bool paint = true; // without an image the kernel's world is compared without its picture
};

// By name in test listings: the bytes would hold the texts' addresses.
void PrintTo(const RunCase& rc, std::ostream* out) { *out << rc.name; }

using Kernel = verdalis::WorldKernels::Kernel;

class EveryKernel : public ::testing::TestWithParam<std::tuple<RunCase, Kernel>> {};

TEST_P(EveryKernel, MatchesTheReferenceEveryStep)
{
    const auto& [rc, kernel] = GetParam();
    auto config = verdalis::WorldConfig::ForPanel(rc.width, rc.height);
    config.percentText = rc.percent;
    config.randomCells = rc.randomCells;
    config.random = RandomSource::Fixed(0xC0FFEE);
    World ref(config);
    config.paint = rc.paint;
    World fast(config);
    verdalis::WorldKernels::Use(fast, kernel);
    fast.StepCount = ref.StepCount = rc.startCount;
    for (int k = 1; k <= rc.steps; ++k) {
        const double a = fast.Step(rc.death, rc.percent);
        const double b = ReferenceStep(ref, rc.death, rc.percent);
        ASSERT_EQ(a, b) << "live after step " << k;
        ASSERT_TRUE(SameWorld(fast, ref, rc.paint)) << "after step " << k;
    }
    // Both drew the same numbers: the generators still agree.
    EXPECT_EQ(fast.Random().NextDouble(), ref.Random().NextDouble());
}

// Inputs inside and outside their ranges; panels that cut cells off; widths
// that leave every remainder of the 4- and 8-cell vectors; short lives that
// send probabilities through the subnormal range again and again.
const RunCase kRuns[] = {
    {"Designed", 404, 404, "50", "30", false, 300},
    {"RandomSeeds", 404, 404, "50", "30", true, 200},
    {"ShortLives", 404, 404, "70", "5", true, 150},
    {"ShortLivesSmall", 92, 92, "70", "12", true, 150},
    {"Certain", 404, 404, "100", "30", false, 80},
    {"Never", 404, 404, "0", "30", false, 40},
    {"AboveOne", 120, 120, "150", "30", true, 40},
    {"Negative", 120, 120, "-20", "30", true, 40},
    {"DeathMinusOne", 120, 120, "60", "-1", true, 60},
    {"LongLives", 120, 120, "40", "200", true, 300},
    {"LongLivesCols25", 100, 100, "40", "200", true, 150},
    {"ClippedPanel", 406, 402, "50", "30", true, 120},
    {"WiderThanCells", 405, 403, "50", "30", true, 60},
    {"Narrow", 12, 200, "50", "10", true, 100},
    {"Cols9", 36, 40, "50", "20", true, 80},
    {"Cols7", 28, 40, "50", "20", true, 80},
    {"Cols6", 24, 40, "50", "20", true, 80},
    {"Cols5", 20, 40, "50", "20", true, 80},
    {"Cols3", 12, 40, "50", "20", true, 80},
    {"SingleCell", 4, 4, "50", "3", false, 30},
    {"CounterWraps", 60, 60, "50", "30", true, 30, INT32_MAX - 10},
    {"NoImage", 404, 404, "50", "30", true, 120, 0, false},
    {"NoImageCols13", 52, 60, "60", "15", true, 80, 0, false},
};

INSTANTIATE_TEST_SUITE_P(
    Runs, EveryKernel,
    ::testing::Combine(::testing::ValuesIn(kRuns),
                       ::testing::ValuesIn(verdalis::WorldKernels::Available())),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               verdalis::WorldKernels::Name(std::get<1>(info.param));
    });

} // namespace
