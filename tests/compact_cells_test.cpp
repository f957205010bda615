// A world holds its cells compactly: probabilities as codes of a table of
// squares, grays worked out from age and state. These tests pin that every
// value comes back exactly, whatever a world file or a long window session
// puts in, and that the steps stay those of the rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "prob_table.h"
#include "reference_step.h"
#include "same_world.h"
#include "world.h"
#include "world_access.h"

namespace {

using verdalis::ProbTable;
using verdalis::RandomSource;
using verdalis::TCell;
using verdalis::World;
using verdalis::WorldAccess;
using verdalis::test::FirstDifference;
using verdalis::test::WorldCopy;

std::uint64_t Bits(double p) { return std::bit_cast<std::uint64_t>(p); }

// Following a value's squares through the table gives the doubles that
// squaring it again and again gives, bit for bit, however far one goes.
TEST(ProbTable, SquaresAreThoseOfTheMultiplication)
{
    const double cases[] = {0.5,
                            0.99,
                            0.0,
                            1.0,
                            1.5,
                            -0.2,
                            std::nextafter(1.0, 0.0),
                            std::nextafter(1.0, 2.0),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -0.0,
                            0x1.8p-520};
    ProbTable table;
    for (const double p : cases) {
        ProbTable::Code code = table.CodeOf(p);
        double v = p;
        for (int k = 0; k < 200; ++k) {
            ASSERT_EQ(Bits(table.Value(code)), Bits(v)) << std::hexfloat << p << " after " << k;
            code = table.Square(code);
            v = v * v;
        }
    }
    // Each value once: 0.25 is in 0.5's chain already.
    const std::size_t size = table.Size();
    EXPECT_EQ(table.CodeOf(0.25), table.Square(table.CodeOf(0.5)));
    EXPECT_EQ(table.Size(), size);
}

TEST(ProbTable, AFullTableIsRefusedUnchangedOrKeepsOnlyWhatIsInUse)
{
    ProbTable table;
    std::vector<ProbTable::Code> inUse;
    // Values whose squares are all new: 1 + k 2^-40 needs a long chain each.
    const auto longChain = [](int k) { return 1.0 + k * 0x1.0p-40; };
    int k = 1;
    try {
        for (;; ++k)
            inUse.push_back(table.CodeOf(longChain(k)));
    } catch (const ProbTable::TableFull&) {
    }
    const std::size_t size = table.Size();
    EXPECT_GT(size, ProbTable::kCodes - 100);
    EXPECT_THROW(table.CodeOf(longChain(k)), ProbTable::TableFull);
    EXPECT_EQ(table.Size(), size);
    EXPECT_EQ(table.Value(inUse.back()), longChain(k - 1));
    // Keeping the last few values in use makes room; their codes are renumbered.
    std::vector<ProbTable::Code> kept(inUse.end() - 3, inUse.end());
    std::vector<double> values;
    for (const ProbTable::Code c : kept)
        values.push_back(table.Value(c));
    const ProbTable::Code fresh = table.CodeOf(longChain(k), kept);
    EXPECT_LT(table.Size(), 1000u);
    EXPECT_EQ(table.Value(fresh), longChain(k));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(Bits(table.Value(kept[i])), Bits(values[i]));
        EXPECT_EQ(Bits(table.Value(table.Square(kept[i]))), Bits(values[i] * values[i]));
    }
}

verdalis::WorldState Stepped(int cols, int rows, int steps, std::uint64_t seed)
{
    World w({.cols = cols, .rows = rows, .random = RandomSource::Fixed(seed)});
    for (int k = 0; k < steps; ++k)
        w.Step({.percent = 60, .deathAge = 12});
    return w.Snapshot();
}

// A world file may hold any doubles as probabilities and any grays: they
// come back exactly, go on by the rules and are painted as before.
TEST(CompactCells, AnyWorldComesBackExactlyAndStepsByTheRules)
{
    verdalis::WorldState s = Stepped(19, 13, 30, 3);
    std::uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < s.cells.size(); i += 3) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        s.cells[i].prob = std::ldexp(static_cast<double>(bits >> 11), -53); // in [0, 1)
        s.cells[i].gray = static_cast<std::int32_t>(bits >> 40) - 1000;     // not the rule's
        // The next step gives the cell the age it has, so its gray by the
        // rule stays: only the gray it had tells that it needs painting.
        s.cells[i].born = s.stepCount - s.cells[i].age;
    }
    s.cells[5].prob = -0.0;
    s.cells[7].prob = std::numeric_limits<double>::quiet_NaN();
    World fast({.cols = 19, .rows = 13, .random = RandomSource::Fixed(1)});
    World slow({.cols = 19, .rows = 13, .random = RandomSource::Fixed(1)});
    fast.Restore(s);
    slow.Restore(s);
    const verdalis::WorldState back = fast.Snapshot();
    ASSERT_EQ(back.cells.size(), s.cells.size());
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
        EXPECT_EQ(Bits(back.cells[i].prob), Bits(s.cells[i].prob)) << i;
        EXPECT_EQ(back.cells[i].gray, s.cells[i].gray) << i;
    }
    for (int k = 0; k < 20; ++k) {
        const verdalis::StepInputs in{.percent = 60 + k % 3, .deathAge = 12};
        ASSERT_EQ(fast.Step(in), verdalis::test::ReferenceStep(slow, in));
        ASSERT_EQ(FirstDifference(WorldCopy(fast), WorldCopy(slow)), "") << "step " << k;
    }
}

TEST(CompactCells, AWorldOfTooManyProbabilitiesIsRefusedUnchanged)
{
    verdalis::WorldState s = Stepped(300, 300, 3, 4);
    for (std::size_t i = 0; i < s.cells.size(); ++i)
        s.cells[i].prob = 1.0 + static_cast<double>(i + 1) * 0x1.0p-40;
    World w({.cols = 300, .rows = 300, .random = RandomSource::Fixed(1)});
    const WorldCopy before(w);
    try {
        w.Restore(s);
        FAIL() << "restored";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "a world holds more than 65536 different growth probabilities at once");
    }
    EXPECT_EQ(FirstDifference(WorldCopy(w), before), "");
}

// A cell drawn alive keeps its age, so its white is not the gray of that
// age; the next step paints it by the rule all the same, on every kernel and
// any number of threads.
TEST(CompactCells, ACellDrawnAliveIsPaintedByTheNextStep)
{
    for (const auto kernel : WorldAccess::Available())
        for (const int threads : {1, 3}) {
            World fast({.cols = 64, .rows = 40, .random = RandomSource::Fixed(9)});
            World slow({.cols = 64, .rows = 40, .random = RandomSource::Fixed(9)});
            WorldAccess::Use(fast, kernel);
            fast.SetThreads(threads);
            for (World* w : {&fast, &slow}) {
                for (int k = 0; k < 8; ++k)
                    w->Step({.percent = 0, .deathAge = 30});
                w->SetCell(31, 20, true); // a neighbour of the seed, aged 7
                w->SetCell(5, 5, true);   // far away, aged 7 too
            }
            ASSERT_NE(fast.Cell(31, 20).Gray, 255 - 5 * fast.Cell(31, 20).Age);
            for (int k = 0; k < 3; ++k) {
                const verdalis::StepInputs in{.percent = 0, .deathAge = 30};
                ASSERT_EQ(fast.Step(in), verdalis::test::ReferenceStep(slow, in));
                ASSERT_EQ(FirstDifference(WorldCopy(fast), WorldCopy(slow)), "")
                    << WorldAccess::Name(kernel) << ", " << threads << " threads, step " << k;
            }
        }
}

// A long session that changes the percent at every step, its cells dying
// of age all the while, starts far more chains of squares than the table
// holds: the table keeps what is in use and the steps stay the rules'.
TEST(CompactCells, EndlessPercentChangesKeepTheTableSmall)
{
    World fast({.cols = 12, .rows = 10, .random = RandomSource::Fixed(2)});
    World slow({.cols = 12, .rows = 10, .random = RandomSource::Fixed(2)});
    std::size_t shrunk = 0; // times the table let chains go
    for (int k = 0; k < 12000; ++k) {
        const std::size_t size = WorldAccess::Probs(fast).Size();
        // Bases from 1.01 up, each new, each a chain of some eight squares.
        const verdalis::StepInputs in{.percent = 101 + (k * 37) % 40009, .deathAge = k % 5 - 1};
        ASSERT_EQ(fast.Step(in), verdalis::test::ReferenceStep(slow, in)) << k;
        shrunk += WorldAccess::Probs(fast).Size() < size;
    }
    EXPECT_GE(shrunk, 1u);
    EXPECT_EQ(FirstDifference(WorldCopy(fast), WorldCopy(slow)), "");
}

} // namespace
