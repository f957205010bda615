// The update pass has a plain kernel and a vector kernel for processors that
// have AVX-512; a world uses the vector one where it can. (That every
// kernel follows the rules step by step is pinned in step_reference_test.)
// Squares that fall below the smallest normal double must come out as the
// exactly rounded square, whichever way a kernel works them out; and a kernel
// that holds a small table of probabilities in registers must read every
// code of it as one that reads the table in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "reference_step.h"
#include "same_world.h"
#include "world.h"
#include "world_access.h"

namespace {

using verdalis::RandomSource;
using verdalis::TCell;
using verdalis::World;
using verdalis::WorldAccess;

TEST(Kernels, AWorldRunsTheFastestKernelTheProcessorHas)
{
    const World w;
    EXPECT_EQ(WorldAccess::Used(w), WorldAccess::Fastest());
#if defined(__x86_64__)
    // What each vector kernel needs, as the processor reports it.
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("bmi2");
    const auto expected = avx512 ? WorldAccess::Kernel::Avx512 : WorldAccess::Kernel::Portable;
    EXPECT_EQ(WorldAccess::Name(WorldAccess::Fastest()), WorldAccess::Name(expected));
#endif
}

// The square of p rounded once to the nearest double, ties to even, worked
// out in integers: p = m 2^e exactly, so p^2 = m^2 2^(2e), and m^2 fits in 106 bits.
double ExactSquare(double p)
{
    __extension__ typedef unsigned __int128 Wide;
    if (p == 0.0) return 0.0;
    int k;
    const double f = std::frexp(std::fabs(p), &k); // |p| = f 2^k, f in [0.5, 1)
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    const Wide square = static_cast<Wide>(m) * m;
    const int e = 2 * (k - 53); // p^2 = square 2^e
    int bits = 0;
    for (Wide s = square; s != 0; s >>= 1)
        ++bits;
    // The spacing of doubles at p^2: 53 significant bits, or the smallest subnormal.
    const int quantum = std::max(bits - 1 + e - 52, -1074);
    const int shift = quantum - e;
    if (shift <= 0) return std::ldexp(static_cast<double>(square), e); // at most 53 bits
    if (shift > bits) return 0.0;                                      // below half the quantum
    Wide kept = square >> shift;
    const Wide rest = square - (kept << shift), half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    return std::ldexp(static_cast<double>(kept), quantum);
}

// A flagged cell that loses its draw gets Prob squared. Below 2^-511 the
// square is subnormal or zero. Every kernel must land on the exactly rounded
// square.
class TinySquares : public ::testing::TestWithParam<WorldAccess::Kernel> {};

TEST_P(TinySquares, AreRoundedExactly)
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
    World w({.cols = cols, .rows = 2, .random = RandomSource::Fixed(5)});
    WorldAccess::Use(w, GetParam());
    for (int x = 0; x < cols; ++x) {
        WorldAccess::Edit(w, x, 0, [](TCell& c) { c.SetState(1); });
        WorldAccess::Edit(w, x, 1, [&](TCell& c) {
            c.SetState(0);
            c.Prob = probs[x];
        });
    }
    w.Step({.percent = 50, .deathAge = 1000});
    int checked = 0;
    for (int x = 0; x < cols; ++x) {
        if (w.Cell(x, 1).State != 0) continue; // won its draw: no square
        ++checked;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(w.Cell(x, 1).Prob),
                  std::bit_cast<std::uint64_t>(ExactSquare(probs[x])))
            << std::hexfloat << probs[x] << " squared";
    }
    EXPECT_GT(checked, cols - 5);
}

INSTANTIATE_TEST_SUITE_P(Kernels, TinySquares, ::testing::ValuesIn(WorldAccess::Available()),
                         [](const auto& info) { return WorldAccess::Name(info.param); });

// Worlds whose tables of probabilities hold some number of codes, each side
// of the 16 and 32 a vector kernel can hold in registers, stepped against the
// reference. Beside the setup's chain of squares, cells get probabilities of
// -1e200, -2e200, ...: each one more code, and each lost draw (all of them
// lose) squares it to infinity, which then always wins. So every code is
// read and squared in some lane.
class TableSizes : public ::testing::TestWithParam<std::tuple<std::size_t, WorldAccess::Kernel>> {};

TEST_P(TableSizes, EveryCodeIsReadAsTheTableHoldsIt)
{
    const auto& [codes, kernel] = GetParam();
    const verdalis::WorldConfig config{.cols = 37,
                                       .rows = 23,
                                       .randomCells = true,
                                       .random = RandomSource::Fixed(codes),
                                       .paint = true};
    World ref(config);
    World fast(config);
    WorldAccess::Use(fast, kernel);
    const int cells = config.cols * config.rows;
    for (int i = 0; WorldAccess::Probs(fast).Size() < codes; ++i) {
        const int at = (i * 97) % cells;
        for (World* w : {&ref, &fast})
            WorldAccess::Edit(*w, at % config.cols, at / config.cols,
                              [&](TCell& c) { c.Prob = -1e200 * (i + 1); });
    }
    ASSERT_EQ(WorldAccess::Probs(fast).Size(), codes);
    const verdalis::StepInputs in{.percent = 50, .deathAge = 6};
    for (int k = 1; k <= 12; ++k) {
        ASSERT_EQ(fast.Step(in), verdalis::test::ReferenceStep(ref, in)) << "step " << k;
        ASSERT_TRUE(SameWorld(fast, ref, true)) << "after step " << k;
    }
    EXPECT_EQ(WorldAccess::Probs(fast).Size(), codes);
}

INSTANTIATE_TEST_SUITE_P(Kernels, TableSizes,
                         ::testing::Combine(::testing::Values(16, 17, 31, 32, 33, 48),
                                            ::testing::ValuesIn(WorldAccess::Available())),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "Codes_" +
                                    WorldAccess::Name(std::get<1>(info.param));
                         });

// The exact square itself, on cases worked out by hand.
TEST(TinySquares, ExactSquareRoundsHalfToEven)
{
    EXPECT_EQ(ExactSquare(0x1.0p-511), 0x1.0p-1022);
    EXPECT_EQ(ExactSquare(0x1.0p-537), 0x1.0p-1074);             // exactly the least subnormal
    EXPECT_EQ(ExactSquare(0x1.0p-538), 0.0);                     // a quarter of it
    EXPECT_EQ(ExactSquare(0x1.6a09e667f3bccp-538), 0.0);         // just below a half
    EXPECT_EQ(ExactSquare(0x1.6a09e667f3bcdp-538), 0x1.0p-1074); // just above
    EXPECT_EQ(ExactSquare(-3.0), 9.0);
    EXPECT_EQ(ExactSquare(1.0 + 0x1.0p-52), 1.0 + 0x1.0p-51); // (1 + u)^2 rounds the u^2 away
}

} // namespace
