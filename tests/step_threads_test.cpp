// A world whose step is shared by several threads against the same world
// stepped by the rules as they read (reference_step.h): random grids, thread
// counts, inputs that change mid-run, and cells drawn on, worlds restored and
// set up again between steps must all give the same cells, picture, live
// counts and random numbers. And a step paints only the cells whose gray
// changed, and the threads' pool meets where it says.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_step.h"
#include "same_world.h"
#include "step_pool.h"
#include "world.h"
#include "world_access.h"

namespace {

using verdalis::RandomSource;
using verdalis::StepInputs;
using verdalis::TCell;
using verdalis::World;
using verdalis::WorldAccess;
using verdalis::Xoshiro256;

// Everything about one random case comes from its number.
struct RandomCase {
    int cols, rows, threads, steps;
    bool paint, randomCells;
    std::vector<StepInputs> inputs; // one per step
    std::vector<int> drawAt;        // steps after which the world is changed by hand
};

RandomCase MakeCase(std::uint64_t number)
{
    Xoshiro256 rng(number * 7919 + 1);
    const auto below = [&](int n) {
        return static_cast<int>(rng.NextBelow(static_cast<std::uint32_t>(n)));
    };
    RandomCase c{.cols = 1 + below(40),
                 .rows = 1 + below(40),
                 .threads = 1 + below(8),
                 .steps = 20 + below(30),
                 .paint = below(4) != 0,
                 .randomCells = below(2) != 0,
                 .inputs = {},
                 .drawAt = {}};
    // Short lives send probabilities into the subnormals; a percent that
    // changes makes the base of a death differ from the setup's.
    StepInputs in{.percent = 30 + below(80), .deathAge = 2 + below(30)};
    for (int k = 0; k < c.steps; ++k) {
        if (below(8) == 0) in = {.percent = below(130) - 10, .deathAge = below(40) - 1};
        c.inputs.push_back(in);
        if (below(10) == 0) c.drawAt.push_back(k);
    }
    return c;
}

class SharedStep : public ::testing::TestWithParam<std::tuple<int, WorldAccess::Kernel>> {};

TEST_P(SharedStep, MatchesTheReferenceEveryStep)
{
    const auto& [number, kernel] = GetParam();
    const RandomCase c = MakeCase(static_cast<std::uint64_t>(number));
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " on " +
                 std::to_string(c.threads) + " threads");
    verdalis::WorldConfig config{.cols = c.cols,
                                 .rows = c.rows,
                                 .randomCells = c.randomCells,
                                 .random = RandomSource::Fixed(static_cast<std::uint64_t>(number))};
    World ref(config);
    config.paint = c.paint;
    config.threads = c.threads;
    World shared(config);
    WorldAccess::Use(shared, kernel);
    ASSERT_EQ(shared.Threads(), c.threads);
    Xoshiro256 pick(static_cast<std::uint64_t>(number));
    auto drawn = c.drawAt.begin();
    const verdalis::WorldState start = ref.Snapshot();
    for (int k = 0; k < c.steps; ++k) {
        const std::int64_t a = shared.Step(c.inputs[static_cast<std::size_t>(k)]);
        const std::int64_t b =
            verdalis::test::ReferenceStep(ref, c.inputs[static_cast<std::size_t>(k)]);
        ASSERT_EQ(a, b) << "live after step " << k + 1;
        if (drawn != c.drawAt.end() && *drawn == k) {
            ++drawn;
            const int x = static_cast<int>(pick.NextBelow(static_cast<std::uint32_t>(c.cols)));
            const int y = static_cast<int>(pick.NextBelow(static_cast<std::uint32_t>(c.rows)));
            switch (pick.NextBelow(4)) {
            case 0: // back to the start: every cell repainted from its snapshot
                shared.Restore(start);
                ref.Restore(start);
                break;
            case 1: // a fresh setup, which draws the random cells anew
                shared.Setup(c.inputs[static_cast<std::size_t>(k)].percent, c.randomCells);
                ref.Setup(c.inputs[static_cast<std::size_t>(k)].percent, c.randomCells);
                break;
            default:
                shared.SetCell(x, y, x % 2 == 0);
                ref.SetCell(x, y, x % 2 == 0);
            }
        }
        ASSERT_TRUE(SameWorld(shared, ref, c.paint)) << "after step " << k + 1;
    }
    EXPECT_EQ(WorldAccess::Random(shared).NextDouble(), WorldAccess::Random(ref).NextDouble());
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, SharedStep,
                         ::testing::Combine(::testing::Range(0, 16),
                                            ::testing::ValuesIn(WorldAccess::Available())),
                         [](const auto& info) {
                             return "Case" + std::to_string(std::get<0>(info.param)) + "_" +
                                    WorldAccess::Name(std::get<1>(info.param));
                         });

// A pixel of a cell that stays dead and black, and one of a cell that lives
// on, marked by hand: the step leaves the first mark, as that cell's gray did
// not change, and paints over the second.
class Painting : public ::testing::TestWithParam<WorldAccess::Kernel> {};

TEST_P(Painting, OnlyCellsWhoseGrayChanged)
{
    for (const int threads : {1, 3}) {
        World w(verdalis::WorldConfig{
            .cols = 21, .rows = 13, .random = RandomSource::Fixed(5), .threads = threads});
        WorldAccess::Use(w, GetParam());
        const StepInputs in{.percent = 100, .deathAge = 30};
        w.Step(in); // the centre (10, 6) and its eight neighbours are alive now
        verdalis::TImage& image = WorldAccess::DrawImage(w);
        constexpr std::uint32_t kMark = 0xFF123456u;
        const auto pixel = [&](int x, int y) -> std::uint32_t& {
            return image.Row(4 * y + 1)[4 * x + 2];
        };
        pixel(0, 0) = kMark;  // far from the live cells: dead before and after
        pixel(10, 6) = kMark; // alive, one step older: its gray changes
        w.Step(in);
        EXPECT_EQ(pixel(0, 0), kMark) << threads << " threads";
        EXPECT_EQ(pixel(10, 6), TCell::GrayPixel(w.Cell(10, 6).Gray)) << threads << " threads";
        EXPECT_NE(pixel(10, 6), kMark);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Painting, ::testing::ValuesIn(WorldAccess::Available()),
                         [](const auto& info) { return WorldAccess::Name(info.param); });

// The thread count changes between steps, and a world restored from another
// goes on alike: every count gives the one result.
TEST(SharedStep, ThreadCountsChangedMidRunGiveOneResult)
{
    const verdalis::WorldConfig config{
        .cols = 37, .rows = 29, .randomCells = true, .random = RandomSource::Fixed(99)};
    World one(config);
    World many(config);
    const StepInputs in{.percent = 60, .deathAge = 12};
    for (int k = 0; k < 40; ++k) {
        many.SetThreads(1 + k % 5);
        ASSERT_EQ(many.Step(in), one.Step(in)) << k;
        if (k == 20) many.Restore(one.Snapshot());
    }
    EXPECT_TRUE(SameWorld(many, one));
    EXPECT_THROW(many.SetThreads(0), std::invalid_argument);
    EXPECT_EQ(many.Threads(), 5);
}

} // namespace

// The pool under a shared step: every thread runs each job, a Sync lets no
// thread past before all have come to it, and what each thread wrote before
// it is seen by all after it (plain writes, as a step's bands are: the
// ThreadSanitizer stage reports a Sync that does not order them); Run returns
// only when every thread is through, its writes seen. Pools that spin while
// they wait (no more threads than CPUs) and pools that sleep at once (more)
// alike, for many jobs in a row.
TEST(StepPool, SyncHoldsEveryThreadUntilAllArrive)
{
    for (const int n : {1, 2, 3, 8}) {
        verdalis::StepPool pool(n);
        std::vector<int> rounds(static_cast<std::size_t>(n), 0);
        std::atomic<int> wrong{0};
        for (int job = 0; job < 300; ++job) {
            pool.Run([&](int t) {
                for (int sync = 0; sync < 3; ++sync) {
                    ++rounds[static_cast<std::size_t>(t)];
                    const int mine = 3 * job + sync + 1;
                    pool.Sync();
                    for (const int r : rounds)
                        if (r != mine) wrong.fetch_add(1);
                    pool.Sync(); // nobody counts the next round before all have checked
                }
            });
            for (const int r : rounds)
                ASSERT_EQ(r, 3 * (job + 1)) << n << " threads, job " << job;
        }
        EXPECT_EQ(wrong.load(), 0) << n << " threads";
    }
}

// Worlds large enough that a thread's generator jumps over other bands' draws
// (thousands at a time, from random cells on), on thread counts that leave
// some threads more bands than others: the cells, picture, live counts and
// the generator's next number are those of one thread after every step.
TEST(SharedStep, LargeWorldsJumpTheGeneratorAsOneThreadStepsIt)
{
    for (const int side : {150, 300})
        for (const int threads : {2, 3, 8}) {
            const verdalis::WorldConfig config{.cols = side,
                                               .rows = side,
                                               .randomCells = true,
                                               .random = RandomSource::Fixed(77),
                                               .paint = true};
            World one(config);
            World many(config);
            many.SetThreads(threads);
            const StepInputs in{.percent = 55, .deathAge = 9};
            for (int k = 1; k <= 25; ++k) {
                ASSERT_EQ(many.Step(in), one.Step(in)) << side << " on " << threads << ", step " << k;
                ASSERT_TRUE(SameWorld(many, one, true)) << side << " on " << threads << ", step " << k;
            }
            EXPECT_EQ(WorldAccess::Random(many).NextDouble(), WorldAccess::Random(one).NextDouble());
        }
}
