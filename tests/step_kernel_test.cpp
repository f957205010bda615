// The update pass has a plain kernel and vector kernels for processors that
// have AVX2 or AVX-512; a world uses the widest one it can. Every kernel this
// processor can run must give the same cells, flags, counter and picture as
// the plain one after every step, and squares that fall below the smallest
// normal double must come out exactly as the processor's own multiply gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "same_world.h"
#include "world.h"

namespace verdalis {

struct WorldKernels {
    using Kernel = World::Kernel;
    static std::vector<Kernel> Available()
    {
        std::vector<Kernel> kernels{Kernel::Portable};
        const Kernel best = World::FastestKernel();
        if (best == Kernel::Avx2 || best == Kernel::Avx512) kernels.push_back(Kernel::Avx2);
        if (best == Kernel::Avx512) kernels.push_back(Kernel::Avx512);
        return kernels;
    }
    static Kernel Used(const World& w) { return w.kernel_; }
    static Kernel Fastest() { return World::FastestKernel(); }
    static void Use(World& w, Kernel k) { w.kernel_ = k; }
    static const char* Name(Kernel k)
    {
        return k == Kernel::Avx512 ? "AVX-512" : k == Kernel::Avx2 ? "AVX2" : "portable";
    }
};

} // namespace verdalis

namespace {

using verdalis::RandomSource;
using verdalis::TCell;
using verdalis::World;
using verdalis::WorldKernels;

TEST(Kernels, AWorldRunsTheWidestKernelTheProcessorHas)
{
    const World w;
    EXPECT_EQ(WorldKernels::Used(w), WorldKernels::Fastest());
    EXPECT_EQ(WorldKernels::Available().back(), WorldKernels::Fastest());
}

struct KernelRun {
    const char* name;
    int width, height;
    const char* percent;
    const char* death;
    bool randomCells;
    int steps;
    bool paint = true; // without an image the plain kernel runs against itself too
};

class KernelsAgree : public ::testing::TestWithParam<KernelRun> {};

TEST_P(KernelsAgree, WithThePlainKernelEveryStep)
{
    const KernelRun& run = GetParam();
    auto make = [&](WorldKernels::Kernel kernel, bool paint) {
        auto w = std::make_unique<World>(verdalis::WorldConfig{.panelWidth = run.width,
                                                               .panelHeight = run.height,
                                                               .percentText = run.percent,
                                                               .randomCells = run.randomCells,
                                                               .random = RandomSource::Fixed(77),
                                                               .paint = paint});
        WorldKernels::Use(*w, kernel);
        return w;
    };
    const auto plain = make(WorldKernels::Kernel::Portable, true);
    std::vector<std::unique_ptr<World>> others;
    for (auto kernel : WorldKernels::Available())
        if (kernel != WorldKernels::Kernel::Portable || !run.paint)
            others.push_back(make(kernel, run.paint));
    if (others.empty()) GTEST_SKIP() << "this processor runs the plain kernel only";

    for (int k = 1; k <= run.steps; ++k) {
        const double live = plain->Step(run.death, run.percent);
        for (const auto& w : others) {
            const char* kernel = WorldKernels::Name(WorldKernels::Used(*w));
            ASSERT_EQ(w->Step(run.death, run.percent), live) << kernel << ", step " << k;
            ASSERT_TRUE(SameWorld(*w, *plain, run.paint)) << kernel << ", after step " << k;
        }
    }
}

// Widths that leave every remainder of the 4- and 8-cell vectors, short lives
// that send probabilities through the subnormal range again and again, and
// probabilities outside [0, 1].
INSTANTIATE_TEST_SUITE_P(
    Runs, KernelsAgree,
    ::testing::Values(KernelRun{"Designed", 404, 404, "50", "30", true, 120},
                      KernelRun{"ShortLives", 92, 92, "70", "12", true, 150},
                      KernelRun{"LongLives", 100, 100, "40", "200", true, 150},
                      KernelRun{"Above", 64, 64, "150", "30", true, 30},
                      KernelRun{"Negative", 64, 64, "-20", "30", true, 30},
                      KernelRun{"DeathMinusOne", 64, 64, "60", "-1", true, 30},
                      KernelRun{"Cols9", 36, 40, "50", "20", true, 80},
                      KernelRun{"Cols7", 28, 40, "50", "20", true, 80},
                      KernelRun{"Cols6", 24, 40, "50", "20", true, 80},
                      KernelRun{"Cols5", 20, 40, "50", "20", true, 80},
                      KernelRun{"Cols3", 12, 40, "50", "20", true, 80},
                      KernelRun{"OneCell", 4, 4, "50", "3", false, 20},
                      KernelRun{"NoImage", 404, 404, "50", "30", true, 120, false},
                      KernelRun{"NoImageCols13", 52, 60, "60", "15", true, 80, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A flagged cell that loses its draw gets Prob squared. Below 2^-511 the
// square is subnormal or zero; the vector kernels work it out apart from the
// multiply, and must land on the same double.
class TinySquares : public ::testing::TestWithParam<WorldKernels::Kernel> {};

TEST_P(TinySquares, MatchTheProcessorsMultiply)
{
    std::vector<double> probs = {0.0,
                                 -0.0,
                                 0x1.0p-511,
                                 std::nextafter(0x1.0p-511, 0.0),
                                 0x1.fffffffffffffp-512,
                                 0x1.0p-512,
                                 0x1.6a09e667f3bccp-538, // square near half the least subnormal
                                 0x1.6a09e667f3bcdp-538,
                                 0x1.0p-537,
                                 0x1.0000000000001p-537,
                                 0x1.0p-600,
                                 0x1.0p-1022,
                                 0x1.0p-1074,
                                 -0x1.3p-520,
                                 0x1.921fb54442d18p-515};
    // And a spread over the whole range, with every pattern of low bits.
    std::uint64_t state = 2024;
    for (int i = 0; i < 400; ++i) {
        const std::uint64_t bits = verdalis::SplitMix64(state);
        const int exponent = -1074 + static_cast<int>(bits % 600);
        probs.push_back(std::ldexp(1.0 + static_cast<double>(bits >> 12) * 0x1.0p-52, exponent));
    }

    // One row of cells under a row of live ones: every cell is flagged and
    // nearly always loses its draw, and no cell is old enough to die.
    const int cols = static_cast<int>(probs.size());
    World w({.panelWidth = 4 * cols, .panelHeight = 8, .random = RandomSource::Fixed(5)});
    WorldKernels::Use(w, GetParam());
    for (int x = 0; x < cols; ++x) {
        w.Cells[x][0].SetState(1);
        w.Cells[x][1].SetState(0);
        w.Cells[x][1].Prob = probs[x];
    }
    w.Step("1000", "50");
    for (int x = 0; x < cols; ++x) {
        const double p = probs[x];
        const volatile double q = p; // keep the compiler from folding the product
        const double square = q * q;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(w.Cells[x][1].Prob),
                  std::bit_cast<std::uint64_t>(square))
            << std::hexfloat << p << " squared";
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, TinySquares, ::testing::ValuesIn(WorldKernels::Available()),
                         [](const auto& info) {
                             std::string name = WorldKernels::Name(info.param);
                             std::erase(name, '-');
                             return name;
                         });

} // namespace

namespace {

TEST(Kernels, AStepClearsFlagsSetBetweenSteps)
{
    for (auto kernel : WorldKernels::Available()) {
        World w({.random = RandomSource::Fixed(3)});
        WorldKernels::Use(w, kernel);
        w.CheckNeighbours(w.RoundHalfEven(w.Cols, 2) + 1, w.RoundHalfEven(w.Rows, 2));
        w.Neighbours[0][0] = 1;
        w.Step("30", "50");
        for (int y = 0; y < w.Rows; ++y)
            for (int x = 0; x < w.Cols; ++x)
                ASSERT_EQ(w.Neighbours[x][y], 0)
                    << WorldKernels::Name(kernel) << ", cell " << x << "," << y;
    }
}

} // namespace
