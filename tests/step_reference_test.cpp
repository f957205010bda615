// Pins the growth step to a plain one written straight from the rules
// (reference_step.h): with every kernel this processor has, the same seed must
// give the same cells, counter and picture after every step, whatever the
// inputs and the grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "int_convert.h"
#include "reference_step.h"
#include "same_world.h"
#include "world.h"
#include "world_access.h"

namespace {

using verdalis::RandomSource;
using verdalis::World;
using verdalis::WorldAccess;

// One run: a world stepped by one of the step's kernels against the same
// world stepped by the reference, compared after every step.
struct RunCase {
    const char* name;
    int width, height;   // the drawing panel, in pixels
    const char* percent; // the setup reads it as the window's text
    std::int32_t death;
    bool randomCells;
    int steps;
    std::int32_t startCount = 0;
    bool paint = true; // without an image the kernel's world is compared without its picture
};

// By name in test listings: the bytes would hold the texts' addresses.
void PrintTo(const RunCase& rc, std::ostream* out) { *out << rc.name; }

using Kernel = WorldAccess::Kernel;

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
    WorldAccess::Use(fast, kernel);
    WorldAccess::SetStepCount(fast, rc.startCount);
    WorldAccess::SetStepCount(ref, rc.startCount);
    const verdalis::StepInputs in{.percent = verdalis::StrToInt(rc.percent), .deathAge = rc.death};
    for (int k = 1; k <= rc.steps; ++k) {
        const std::int64_t a = fast.Step(in);
        const std::int64_t b = verdalis::test::ReferenceStep(ref, in);
        ASSERT_EQ(a, b) << "live after step " << k;
        ASSERT_TRUE(SameWorld(fast, ref, rc.paint)) << "after step " << k;
    }
    // Both drew the same numbers: the generators still agree.
    EXPECT_EQ(WorldAccess::Random(fast).NextDouble(), WorldAccess::Random(ref).NextDouble());
}

// Inputs inside and outside their ranges; panels that cut cells off; widths
// that leave every remainder of the 4- and 8-cell vectors; short lives that
// send probabilities through the subnormal range again and again.
const RunCase kRuns[] = {
    {"Designed", 404, 404, "50", 30, false, 300},
    {"RandomSeeds", 404, 404, "50", 30, true, 200},
    {"ShortLives", 404, 404, "70", 5, true, 150},
    {"ShortLivesSmall", 92, 92, "70", 12, true, 150},
    {"Certain", 404, 404, "100", 30, false, 80},
    {"Never", 404, 404, "0", 30, false, 40},
    {"AboveOne", 120, 120, "150", 30, true, 40},
    {"Negative", 120, 120, "-20", 30, true, 40},
    {"DeathMinusOne", 120, 120, "60", -1, true, 60},
    {"LongLives", 120, 120, "40", 200, true, 300},
    {"LongLivesCols25", 100, 100, "40", 200, true, 150},
    {"ClippedPanel", 406, 402, "50", 30, true, 120},
    {"WiderThanCells", 405, 403, "50", 30, true, 60},
    {"Narrow", 12, 200, "50", 10, true, 100},
    {"Cols9", 36, 40, "50", 20, true, 80},
    {"Cols7", 28, 40, "50", 20, true, 80},
    {"Cols6", 24, 40, "50", 20, true, 80},
    {"Cols5", 20, 40, "50", 20, true, 80},
    {"Cols3", 12, 40, "50", 20, true, 80},
    {"SingleCell", 4, 4, "50", 3, false, 30},
    {"CounterWraps", 60, 60, "50", 30, true, 30, INT32_MAX - 10},
    {"NoImage", 404, 404, "50", 30, true, 120, 0, false},
    {"NoImageCols13", 52, 60, "60", 15, true, 80, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, EveryKernel,
                         ::testing::Combine(::testing::ValuesIn(kRuns),
                                            ::testing::ValuesIn(WorldAccess::Available())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    WorldAccess::Name(std::get<1>(info.param));
                         });

} // namespace
