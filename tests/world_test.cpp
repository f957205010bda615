// The world: creation, setup, the neighbour rule and the growth step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "int_convert.h"
#include "reference_step.h"
#include "same_world.h"
#include "world.h"
#include "world_access.h"

namespace {

using verdalis::EConvertError;
using verdalis::RandomSource;
using verdalis::TCell;
using verdalis::World;
using verdalis::WorldAccess;
using verdalis::Xoshiro256;

// The default seed of MakeWorld. FirstStepDrawsOncePerFlaggedCellInRowOrder starts a generator of
// its own from it, so a world made without a seed argument and that generator must go on sharing
// this value.
constexpr std::uint64_t kSeed = 0x5EEDull;

// The panel is square and in pixels, four to a cell: 404 gives 101 x 101 cells with the centre
// seed at (50, 50), and 4 * 7 gives 7 x 7. Creation already runs a Setup with these inputs, so the
// world returned has its seed alive and its counter at 0.
World MakeWorld(std::string_view percent = "50", bool randomCells = false, int panel = 404,
                std::uint64_t seed = kSeed)
{
    auto config = verdalis::WorldConfig::ForPanel(panel, panel);
    config.percentText = percent;
    config.randomCells = randomCells;
    config.random = RandomSource::Fixed(seed);
    return World(config);
}

// Rows are the outer loop, so the result is ordered by y and then x. Lists compared with it must
// be in that order, as vectors compare element by element.
std::vector<std::pair<int, int>> LiveCells(const World& w)
{
    std::vector<std::pair<int, int>> live;
    for (int y = 0; y < w.Rows; ++y)
        for (int x = 0; x < w.Cols; ++x)
            if (w.Cell(x, y).State == 1) live.emplace_back(x, y);
    return live;
}

// The colour of the 4 x 4 block of cell (x, y), checking all 16 pixels agree.
std::uint32_t BlockColor(const World& w, int x, int y)
{
    const std::uint32_t c = w.DrawImage().Pixel(4 * x, 4 * y);
    // EXPECT_EQ and not ASSERT_EQ, as GoogleTest's fatal checks can only stand in a function
    // returning void.
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            EXPECT_EQ(w.DrawImage().Pixel(4 * x + dx, 4 * y + dy), c) << "cell " << x << "," << y;
    return c;
}

// Everything a step may change, for comparing a world with itself before.
using Snapshot = verdalis::test::WorldCopy;

// ---------------------------------------------------------------- creation

struct SizeCase {
    // Width and height are the panel's pixels; cols and rows are the cells expected after dividing
    // by 4.
    int width, height, cols, rows;
};

class WorldSize : public ::testing::TestWithParam<SizeCase> {};

// The picture keeps the panel's size even where the cells do not fit it: 406 pixels make 102
// columns, which would need 408, so the last column reaches past the picture.
TEST_P(WorldSize, RoundsHalfCellsToEven)
{
    const SizeCase& s = GetParam();
    auto config = verdalis::WorldConfig::ForPanel(s.width, s.height);
    config.random = RandomSource::Fixed(1);
    const World w(config);
    EXPECT_EQ(w.Cols, s.cols);
    EXPECT_EQ(w.Rows, s.rows);
    EXPECT_EQ(w.DrawImage().Width(), s.width);
    EXPECT_EQ(w.DrawImage().Height(), s.height);
    // X and Y are the middle of the cell's 4 x 4 block: column 100 of a 404 panel has X = 4 * 100
    // + 2 = 402.
    EXPECT_EQ(w.Cell(s.cols - 1, s.rows - 1).X, 4 * (s.cols - 1) + 2);
    EXPECT_EQ(w.Cell(s.cols - 1, s.rows - 1).Y, 4 * (s.rows - 1) + 2);
    EXPECT_EQ(w.Cell(s.cols - 1, s.rows - 1).Size, 2);
}

// Fractions other than halves go to the nearest whole: 405 / 4 = 101.25 gives 101 and 407 / 4 =
// 101.75 gives 102.
INSTANTIATE_TEST_SUITE_P(Panels, WorldSize,
                         ::testing::Values(SizeCase{404, 404, 101, 101},
                                           SizeCase{406, 402, 102, 100}, // 101.5 up, 100.5 down
                                           SizeCase{405, 407, 101, 102},
                                           SizeCase{6, 10, 2, 2}, // 1.5 up, 2.5 down
                                           SizeCase{4, 4, 1, 1}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must differ within the suite.
                             return "Panel" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(World, PanelWithoutAWholeCellIsRefused)
{
    // Two pixels are half a cell, which rounds to the even 0 and so is refused; rounding halves up
    // would let it pass as one column. The other side is good in each pair, so a single bad side
    // is enough.
    for (auto [w, h] :
         {std::pair{2, 404}, std::pair{404, 0}, std::pair{404, 1}, std::pair{-4, 404}}) {
        EXPECT_THROW(verdalis::WorldConfig::ForPanel(w, h), std::invalid_argument) << w << "x" << h;
    }
}

TEST(World, AGridInCellsGetsAnImageOfItsWholeCells)
{
    const World w({.cols = 37, .rows = 23, .random = RandomSource::Fixed(1)});
    EXPECT_EQ(w.Cols, 37);
    EXPECT_EQ(w.Rows, 23);
    EXPECT_EQ(w.DrawImage().Width(), 4 * 37);
    EXPECT_EQ(w.DrawImage().Height(), 4 * 23);
    EXPECT_EQ(w.Cell(36, 22).X, 4 * 36 + 2);
    EXPECT_EQ(w.Cell(36, 22).Y, 4 * 22 + 2);
    // Zero is tried on each side by itself, then a negative count. The exception comes from the
    // constructor, so no world exists afterwards.
    for (auto [cols, rows] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 5}})
        EXPECT_THROW(World({.cols = cols, .rows = rows}), std::invalid_argument)
            << cols << "x" << rows;
}

// The batch tool passes numbers, the window texts: the same inputs must give
// the same world step after step.
TEST(World, NumbersAndTextsGiveTheSameSteps)
{
    World numbers({.cols = 31, .rows = 29, .random = RandomSource::Fixed(9)});
    World texts({.cols = 31, .rows = 29, .random = RandomSource::Fixed(9)});
    numbers.Setup(70, true);
    texts.Setup("70", true);
    for (int k = 1; k <= 60; ++k) {
        // Steps 1 to 29 use 8 and the rest -1, so the text side also has to read a minus sign in
        // the middle of a run.
        const std::int32_t death = k < 30 ? 8 : -1;
        const std::string deathText = std::to_string(death);
        ASSERT_EQ(numbers.Step({.percent = 70, .deathAge = death}),
                  texts.Step(verdalis::ReadStepInputs({.percent = "70", .deathAge = deathText})))
            << k;
        // Compared after each step, so that a failure names the first step that differs and not
        // only the end of the run.
        ASSERT_TRUE(SameWorld(numbers, texts)) << "after step " << k;
    }
}

// ---------------------------------------------------------------- drawing

TEST(SetCell, AliveLikeASeedDeadBlackAndTheRestKept)
{
    World w = MakeWorld("50");
    for (int k = 0; k < 5; ++k)
        w.Step({.percent = 50, .deathAge = 30});
    // A copy and not a reference: SetCell changes the cell in place, and the fields before it are
    // needed below.
    const TCell before = w.Cell(3, 7);
    w.SetCell(3, 7, true);
    const TCell& made = w.Cell(3, 7);
    EXPECT_EQ(made.State, 1);
    EXPECT_EQ(made.Gray, 255);
    // Drawing a cell does not restart its clock or its probability; only its state and its look
    // are those of a seed.
    EXPECT_EQ(made.Born, before.Born);
    EXPECT_EQ(made.Prob, before.Prob);
    EXPECT_EQ(BlockColor(w, 3, 7), 0xFFFFFFu);
    w.SetCell(50, 50, false);
    EXPECT_EQ(w.Cell(50, 50).State, 0);
    EXPECT_EQ(BlockColor(w, 50, 50), 0x000000u);
    // Drawing is not a step, so the counter still holds the five steps made above.
    EXPECT_EQ(w.StepCount(), 5);
}

TEST(SetCell, OutsideTheGridIsRefused)
{
    World w = MakeWorld("50");
    // The places just outside each of the four edges. Drawing does not wrap round, unlike the
    // neighbour rule and the start patterns.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {101, 0}, {0, 101}})
        EXPECT_THROW(w.SetCell(x, y, true), std::out_of_range) << x << "," << y;
}

// Cells mid-run hold every kind of field (ages, squared probabilities, grays
// that are not 0 or 255): putting back what a copy held undoes a drawing to
// the bit, picture included, and the run goes on as if nothing was drawn.
TEST(RestoreCell, UndoesSetCellExactlyAndTheRunGoesOnUnchanged)
{
    World drawn = MakeWorld("50", true);
    World untouched = MakeWorld("50", true);
    for (int k = 0; k < 25; ++k) {
        drawn.Step({.percent = 50, .deathAge = 12});
        untouched.Step({.percent = 50, .deathAge = 12});
    }
    // One place in every third column, with the row spread by 7x modulo 101: x = 3 gives row 21
    // and x = 15 gives 105 - 101 = 4. No column comes twice, so no place does.
    std::vector<std::pair<int, int>> places;
    for (int x = 0; x < drawn.Cols; x += 3)
        places.emplace_back(x, (x * 7) % drawn.Rows);
    std::vector<TCell> kept;
    for (const auto& [x, y] : places) {
        // The copy must be taken before SetCell, which overwrites the fields that RestoreCell has
        // to put back.
        kept.push_back(drawn.Cell(x, y));
        drawn.SetCell(x, y, x % 2 == 0);
    }
    // Makes sure the drawing changed something; without this the comparison after the restore
    // could pass with nothing undone.
    ASSERT_FALSE(SameWorld(drawn, untouched));
    // Goes backwards as an undo does. The test and the decrement are one expression because the
    // index is unsigned: it ends after index 0 without counting below it.
    for (std::size_t i = places.size(); i-- > 0;)
        drawn.RestoreCell(places[i].first, places[i].second, kept[i]);
    ASSERT_TRUE(SameWorld(drawn, untouched));
    for (int k = 0; k < 40; ++k)
        ASSERT_EQ(drawn.Step({.percent = 50, .deathAge = 12}),
                  untouched.Step({.percent = 50, .deathAge = 12}));
    // Equal live counts could hide cells in other places, so the whole worlds are compared once
    // more at the end.
    EXPECT_TRUE(SameWorld(drawn, untouched));
    EXPECT_THROW(drawn.RestoreCell(101, 0, kept[0]), std::out_of_range);
}

// ------------------------------------------------------------------- setup

TEST(Setup, WithoutRandomCellsOnlyTheCentreLivesAndShowsWhite)
{
    World w = MakeWorld("50");
    // The fatal check comes first, since the loop below takes (50, 50) to be the one live cell.
    ASSERT_EQ(LiveCells(w), (std::vector<std::pair<int, int>>{{50, 50}}));
    for (int y = 0; y < w.Rows; ++y)
        for (int x = 0; x < w.Cols; ++x) {
            const TCell& c = w.Cell(x, y);
            const bool centre = x == 50 && y == 50;
            // The percent is divided by 100 and given to every cell, dead ones included.
            EXPECT_EQ(c.Prob, 0.5);
            EXPECT_EQ(c.Born, 0);
            EXPECT_EQ(c.Gray, centre ? 255 : 0);
            EXPECT_EQ(BlockColor(w, x, y), centre ? 0xFFFFFFu : 0x000000u);
        }
    // The white block is pixels 200..203 both ways.
    EXPECT_EQ(w.DrawImage().Pixel(199, 200), 0u);
    EXPECT_EQ(w.DrawImage().Pixel(200, 200), 0xFFFFFFu);
    EXPECT_EQ(w.DrawImage().Pixel(203, 203), 0xFFFFFFu);
    EXPECT_EQ(w.DrawImage().Pixel(204, 203), 0u);
}

TEST(Setup, RandomCellsAddUpTo21SeedsAllWhite)
{
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        World w = MakeWorld("50", true, 404, seed);
        const auto live = LiveCells(w);
        EXPECT_GE(live.size(), 2u); // 21 draws on 10 201 cells: at least two distinct
        // The 21 drawn cells and the centre seed make 22 at most; a draw that lands on a live cell
        // lowers the count.
        EXPECT_LE(live.size(), 22u);
        for (auto [x, y] : live) {
            EXPECT_EQ(w.Cell(x, y).Gray, 255);
            EXPECT_EQ(BlockColor(w, x, y), 0xFFFFFFu);
        }
        EXPECT_EQ(w.Cell(50, 50).State, 1);
    }
}

TEST(Setup, RandomCellsFollowTheDrawsXThenY)
{
    World w = MakeWorld("50", true, 404, 42);
    // A second generator with the world's seed repeats its draws. It stays in step only while
    // Setup takes nothing else from the generator before or between the cells.
    Xoshiro256 rng(42);
    std::vector<std::pair<int, int>> want{{50, 50}};
    for (int i = 0; i < 21; ++i) {
        // x is drawn before y, in a statement of its own. As two arguments of one call the draws
        // could run in either order, which would swap the coordinates.
        const int x = static_cast<int>(rng.NextBelow(101));
        const int y = static_cast<int>(rng.NextBelow(101));
        want.emplace_back(x, y);
    }
    for (auto [x, y] : want)
        EXPECT_EQ(w.Cell(x, y).State, 1) << x << "," << y;
}

// Both setups, by text and by number, start the count again.
TEST(Setup, ResetsARunAndTheStepCounter)
{
    for (const bool byText : {true, false}) {
        World w = MakeWorld("100");
        // Five steps at 100 % leave an 11 x 11 square alive, so the Setup below has 120 cells to
        // kill besides keeping the centre.
        for (int i = 0; i < 5; ++i)
            w.Step({.percent = 100, .deathAge = 30});
        ASSERT_EQ(w.StepCount(), 5);
        // The text and the number go through different overloads, and everything checked after
        // this must hold for both.
        byText ? w.Setup("20", false) : w.Setup(20, false);
        EXPECT_EQ(w.StepCount(), 0);
        EXPECT_EQ(w.LiveCount(), 1);
        for (const auto& c : w.Snapshot().cells) {
            EXPECT_EQ(c.prob, 0.2);
            EXPECT_EQ(c.born, 0);
        }
        // The seed's age is 4 here because a step counts ages from the counter before it: the
        // fifth step computed 4 - 0.
        World fresh = MakeWorld("20");
        // Age is left as it was: the next step recomputes it before reading it.
        EXPECT_EQ(w.Cell(50, 50).Age, 4);
        // The comparison below covers ages too, so the fresh world is given the old ones; what is
        // left to differ is what Setup is meant to reset.
        for (int y = 0; y < w.Rows; ++y)
            for (int x = 0; x < w.Cols; ++x)
                WorldAccess::Edit(fresh, x, y, [&](TCell& c) { c.Age = w.Cell(x, y).Age; });
        EXPECT_TRUE(SameWorld(Snapshot(w), Snapshot(fresh)));
        // The first step after it counts ages from the setup.
        w.Step({.percent = 20, .deathAge = 30});
        EXPECT_EQ(w.StepCount(), 1);
        // The counter was 0 before this step and Born is 0, so the age is 0 again and the 4 left
        // over is gone.
        EXPECT_EQ(w.Cell(50, 50).Age, 0);
    }
}

TEST(Setup, PercentOutsideTheRangeIsUsedUnchanged)
{
    // The range is not clamped: 150 gives 1.5, and -20 gives -0.2.
    EXPECT_EQ(MakeWorld("150").Cell(0, 0).Prob, 1.5);
    EXPECT_EQ(MakeWorld("-20").Cell(0, 0).Prob, -0.2);
}

TEST(Setup, BadPercentStopsAtTheFirstCell)
{
    World w = MakeWorld("100");
    for (int i = 0; i < 3; ++i)
        w.Step({.percent = 100, .deathAge = 30});
    // The live square is only 7 cells wide after three steps and has not reached the corner, so
    // the corner is dead until the edit below.
    ASSERT_EQ(w.Cell(0, 0).State, 0);
    // Make the first cell alive so that the zeroing shows.
    WorldAccess::Edit(w, 0, 0, [](TCell& c) {
        // A gray of 77 is neither a seed's 255 nor a dead cell's 0, so a Setup that went on to set
        // the gray would show in the comparison.
        c.SetState(1);
        c.Gray = 77;
    });
    Snapshot before(w);
    before.stepCount = 0; // the counter is reset before the text is read
    try {
        w.Setup("5x", false);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        // The two escapes are the UTF-8 bytes of the u umlaut. The second one ends before the l,
        // which is no hexadecimal digit; a letter from a to f there would be read as part of it.
        EXPECT_STREQ(e.what(), "'5x' ist kein g\xC3\xBCltiger Integerwert");
    }
    EXPECT_EQ(w.Cell(0, 0).State, 0);
    EXPECT_EQ(w.StepCount(), 0);
    // The failed Setup had cleared this state before it read the text. With it put back, the world
    // must equal the copy, whose counter was set to 0.
    WorldAccess::Edit(w, 0, 0, [](TCell& c) { c.SetState(1); });
    EXPECT_TRUE(SameWorld(Snapshot(w), before)); // nothing else, not even the picture
}

// ------------------------------------------------------------------- starts

verdalis::StartPattern Pattern(std::vector<std::string> rows)
{
    // Builds a pattern from rows of text in which only 'O' is alive. The width is that of the
    // longest row, and the live cells come row by row.
    verdalis::StartPattern p;
    p.height = static_cast<std::int32_t>(rows.size());
    for (std::int32_t y = 0; y < p.height; ++y) {
        const std::string& row = rows[static_cast<std::size_t>(y)];
        p.width = std::max(p.width, static_cast<std::int32_t>(row.size()));
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(row.size()); ++x)
            if (row[static_cast<std::size_t>(x)] == 'O') p.live.emplace_back(x, y);
    }
    return p;
}

using Cells = std::vector<std::pair<int, int>>;

struct PlaceCase {
    const char* name;
    int cols, rows;
    std::vector<std::string> pattern;
    Cells live; // row by row
};

// Each case sets up a world from its pattern without random cells, so the pattern's cells must be
// all that lives.
class StartPlacement : public ::testing::TestWithParam<PlaceCase> {};

// The pattern's cell (w / 2, h / 2), rounded down, goes where the centre seed
// goes: (50, 50) on 101 x 101, (51, 50) on 102 x 100, (4, 2) on 7 x 5 and
// (2, 2) on 3 x 3 (halves round to even), and what passes an edge wraps round.
TEST_P(StartPlacement, PutsThePatternsMiddleOnTheCentreCell)
{
    const PlaceCase& c = GetParam();
    World w({.cols = c.cols, .rows = c.rows, .random = RandomSource::Fixed(1)});
    const verdalis::StartPattern pattern = Pattern(c.pattern);
    w.Setup(50, false, &pattern);
    EXPECT_EQ(LiveCells(w), c.live);
    for (auto [x, y] : c.live) {
        EXPECT_EQ(w.Cell(x, y).Gray, 255);
        EXPECT_EQ(BlockColor(w, x, y), 0xFFFFFFu);
    }
    EXPECT_EQ(w.StepCount(), 0);
}

// Worked through: the ragged pattern is 4 x 3 with its middle at (2, 1), which goes to (50, 50),
// so its x = 0 lands on 48 and its x = 3 on 51. The row of seven has its middle at x = 3, which
// goes to column 4 of 7, so x = 0 lands on 1 and x = 6 on 7, which wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Patterns, StartPlacement,
    ::testing::Values(
        PlaceCase{"OneCellIsTheCentreSeed", 101, 101, {"O"}, {{50, 50}}},
        PlaceCase{
            "OddByOdd", 101, 101, {"O.O", "...", "O.O"}, {{49, 49}, {51, 49}, {49, 51}, {51, 51}}},
        PlaceCase{"EvenByEven", 101, 101, {"O.", ".O"}, {{49, 49}, {50, 50}}},
        PlaceCase{"RaggedRowsAreDeadBeyondTheirEnd",
                  101,
                  101,
                  {"O", "...O", ".O"},
                  {{48, 49}, {51, 50}, {49, 51}}},
        PlaceCase{"EvenGrid", 102, 100, {"O..O", "....", ".O.."}, {{49, 49}, {52, 49}, {50, 51}}},
        PlaceCase{"AsWideAsTheGridWrapsRound", 7, 5, {"O.....O"}, {{0, 2}, {1, 2}}},
        PlaceCase{"ThatWrapsWhereTheCentreRoundsUp",
                  3,
                  3,
                  {"OO.", "...", "..O"},
                  {{0, 0}, {1, 1}, {2, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Start, LargerThanTheGridIsRefusedAndNothingChanges)
{
    World w = MakeWorld("50", false, 4 * 9);
    // One step first, so that a counter put back to 0 or a cell set up again would show.
    w.Step({.percent = 50, .deathAge = 30});
    const Snapshot before(w);
    // On the 9 x 9 grid each pattern is one cell too long in one direction only: 10 wide and 1
    // high, then 1 wide and 10 high.
    for (const auto& rows :
         {std::vector<std::string>{"O........O"}, std::vector<std::string>(10, "O")}) {
        const verdalis::StartPattern pattern = Pattern(rows);
        EXPECT_FALSE(w.Fits(pattern));
        EXPECT_THROW(w.Setup(50, false, &pattern), std::invalid_argument);
        // The size is checked before the counter is reset, unlike a bad percent text, which leaves
        // the counter at 0.
        EXPECT_THROW(w.Setup("50", false, &pattern), std::invalid_argument);
        EXPECT_TRUE(SameWorld(Snapshot(w), before));
    }
}

// A start keeps the setup's draws as they are: the 21 random cells first,
// from the same numbers, then the pattern where the centre seed would be.
TEST(Start, RandomCellsAreDrawnAsWithoutIt)
{
    for (std::uint64_t seed : {3ull, 42ull, 977ull}) {
        World plain = MakeWorld("50", true, 404, seed);
        World started = MakeWorld("50", false, 404, seed);
        const verdalis::StartPattern one = Pattern({"O"});
        // The generator is put back to its beginning so that this Setup draws the numbers that the
        // creation of the plain world drew.
        started.SeedFixed(seed);
        started.Setup(50, true, &one);
        EXPECT_TRUE(SameWorld(plain, started)) << seed;

        const verdalis::StartPattern line = Pattern({"OOOOO"});
        started.SeedFixed(seed);
        started.Setup(50, true, &line);
        // The line is five wide with its middle at x = 2, so it covers columns 48 to 52 of row 50.
        // Added to the plain world's live cells, that is what the start must give.
        Cells want = LiveCells(plain);
        for (int x = 48; x <= 52; ++x)
            want.emplace_back(x, 50);
        // Sorted by y and then x, the order LiveCells gives. The erase after it is needed as (50,
        // 50) is in both lists, and a random cell may lie on the line too.
        std::sort(want.begin(), want.end(), [](auto a, auto b) {
            return std::pair{a.second, a.first} < std::pair{b.second, b.first};
        });
        want.erase(std::unique(want.begin(), want.end()), want.end());
        EXPECT_EQ(LiveCells(started), want) << seed;
        // And the steps after it draw on from the same place.
        World again = MakeWorld("50", false, 404, seed);
        again.SeedFixed(seed);
        again.Setup(50, true, &line);
        for (int k = 0; k < 20; ++k)
            ASSERT_EQ(started.Step({.percent = 50, .deathAge = 30}),
                      again.Step({.percent = 50, .deathAge = 30}));
    }
}

// ----------------------------------------------------------- snapshots

// Saved at step k and restored into another world, a run goes on step for
// step, picture and random numbers included, as if it had never stopped.
TEST(Snapshot, RestoredWorldGoesOnExactly)
{
    // Before the first step, just after it, and well into a run.
    for (const int k : {0, 1, 37}) {
        World original = MakeWorld("60", true, 4 * 31, 77);
        for (int i = 0; i < k; ++i)
            original.Step({.percent = 60, .deathAge = 12});
        const verdalis::WorldState saved = original.Snapshot();
        EXPECT_EQ(saved.stepCount, k);

        // The target differs in percent, random cells, seed and steps made, so whatever Restore
        // failed to replace would show. Only the grid is the same, as Restore refuses another
        // size.
        World restored = MakeWorld("10", false, 4 * 31, 5);
        restored.Step({.percent = 10, .deathAge = 3});
        restored.Restore(saved);
        ASSERT_TRUE(SameWorld(original, restored)) << "at step " << k;
        EXPECT_EQ(restored.Snapshot(), saved);
        for (int n = 1; n <= 40; ++n) {
            ASSERT_EQ(original.Step({.percent = 60, .deathAge = 12}),
                      restored.Step({.percent = 60, .deathAge = 12}));
            // The random state is not part of the compared picture and cells, but a wrong one
            // would soon show here through other draws.
            ASSERT_TRUE(SameWorld(original, restored)) << k << " + " << n;
        }
    }
}

TEST(Snapshot, HoldsTheRandomSourcesModeAndState)
{
    World fixed = MakeWorld("50", false, 404, 9);
    // Setup without random cells draws nothing, so the generator is still as the seed left it.
    EXPECT_EQ(fixed.Snapshot().random, RandomSource::Fixed(9).State());
    World clock({.random = RandomSource::FromClock()});
    EXPECT_FALSE(clock.Snapshot().random.fixed);
    // The mode is restored with the state: a world with a fixed seed becomes one run from the
    // clock. This needs the default grid to match that of the 404 panel.
    fixed.Restore(clock.Snapshot());
    EXPECT_FALSE(fixed.Random().State().fixed);
}

// The function pointer takes the lambdas below because they capture nothing.
struct SpoilCase {
    const char* name;
    void (*spoil)(verdalis::WorldState&);
};

class SnapshotRefused : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(SnapshotRefused, LeavesTheWorldAsItWas)
{
    World source = MakeWorld("50", true, 4 * 21, 4);
    for (int i = 0; i < 8; ++i)
        source.Step({.percent = 50, .deathAge = 30});
    verdalis::WorldState s = source.Snapshot();
    GetParam().spoil(s);
    // The same 21 x 21 grid as the source, so that the spoilt part is the only reason to refuse.
    World w = MakeWorld("70", false, 4 * 21, 6);
    w.Step({.percent = 70, .deathAge = 30});
    const Snapshot before(w);
    const verdalis::RandomState random = w.Random().State();
    EXPECT_THROW(w.Restore(s), std::invalid_argument);
    EXPECT_TRUE(SameWorld(Snapshot(w), before));
    // Checked by itself because the copied world holds no random state.
    EXPECT_EQ(w.Random().State(), random);
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, SnapshotRefused,
    ::testing::Values(
        SpoilCase{"OtherColumns",
                  [](verdalis::WorldState& s) {
                      // The cells are resized along with the columns, so their number agrees with
                      // the snapshot's own size and only the world's grid disagrees.
                      s.cols = 22;
                      s.cells.resize(22 * 21);
                  }},
        SpoilCase{"OtherRows", [](verdalis::WorldState& s) { s.rows = 20; }},
        SpoilCase{"CellsMissing", [](verdalis::WorldState& s) { s.cells.pop_back(); }},
        SpoilCase{"StateTwo", [](verdalis::WorldState& s) { s.cells.back().state = 2; }},
        SpoilCase{"RandomAllZero", [](verdalis::WorldState& s) { s.random.engine = {}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------- neighbour flags

struct FlagCase {
    const char* name;
    int liveX, liveY;
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

// One live cell flags exactly its eight neighbours on the torus, not itself.
TEST_P(Flags, WrapRoundTheEdges)
{
    World w = MakeWorld("50", false, 4 * 7);
    // 7 / 2 = 3.5 rounds to the even 4, so the seed is at (4, 4). It is killed next, or it would
    // flag neighbours of its own.
    const int centre = w.RoundHalfEven(7, 2);
    WorldAccess::Edit(w, centre, centre, [](TCell& c) { c.SetState(0); });
    const int lx = GetParam().liveX, ly = GetParam().liveY;
    WorldAccess::Edit(w, lx, ly, [](TCell& c) { c.SetState(1); });
    verdalis::Matrix<std::int32_t> neighbours(7, 7, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            verdalis::test::CheckNeighbours(w, neighbours, x, y);
            // Distances on the torus; adding 7 keeps the remainder from being negative. 0 is the
            // same column, 1 the next and 6 the one before: for a live cell at x = 0, column 6
            // gives 6 and so is a neighbour.
            const int dx = (x - lx + 7) % 7, dy = (y - ly + 7) % 7;
            const bool near = (dx <= 1 || dx == 6) && (dy <= 1 || dy == 6);
            EXPECT_EQ(neighbours[x][y], near && !(dx == 0 && dy == 0) ? 1 : 0)
                << "cell " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Positions, Flags,
                         ::testing::Values(FlagCase{"Inside", 3, 3}, FlagCase{"LeftEdge", 0, 3},
                                           FlagCase{"RightEdge", 6, 2}, FlagCase{"Top", 4, 0},
                                           FlagCase{"Bottom", 1, 6}, FlagCase{"TopLeft", 0, 0},
                                           FlagCase{"BottomRight", 6, 6},
                                           FlagCase{"TopRight", 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Flags, SingleCellWorldCountsItselfThroughTheWrap)
{
    World w = MakeWorld("50", false, 4);
    ASSERT_EQ(w.Cell(0, 0).State, 1);
    verdalis::Matrix<std::int32_t> neighbours(1, 1, 0);
    verdalis::test::CheckNeighbours(w, neighbours, 0, 0);
    // All eight neighbours wrap round to the cell itself, so here, unlike on a larger grid, a live
    // cell is flagged by its own state.
    EXPECT_EQ(neighbours[0][0], 1);
    // Stepping a 1 x 1 world at 100 % keeps the cell alive and growing older.
    EXPECT_EQ(w.Step({.percent = 100, .deathAge = 30}), 1);
    EXPECT_EQ(w.Step({.percent = 100, .deathAge = 30}), 1);
}

// ------------------------------------------------------- certain trajectories

TEST(Trajectory, FullProbabilityFillsASquareUntilItWraps)
{
    World w = MakeWorld("100");
    for (int k = 1; k <= 60; ++k) {
        const std::int64_t live = w.Step({.percent = 100, .deathAge = 30});
        // Every flagged cell wins, so the square grows by one cell on each side a step: 3 wide
        // after step 1 and 101 at step 50, where the grid is full. Cells past the death age stay
        // too, since they have live neighbours and win again.
        const std::int64_t side = std::min(2 * k + 1, 101);
        ASSERT_EQ(live, side * side) << "step " << k;
        ASSERT_EQ(w.StepCount(), k);
    }
}

TEST(Trajectory, ZeroProbabilityAgesTheSeedAndKillsItAtStep32)
{
    World w = MakeWorld("0");
    // Returns a fresh copy at each call, so every check reads the cell as it is after the latest
    // step.
    const auto seed = [&w] { return w.Cell(50, 50); };
    for (int k = 1; k <= 31; ++k) {
        ASSERT_EQ(w.Step({.percent = 0, .deathAge = 30}), 1) << "step " << k;
        // No neighbour ever lives, so the seed is never flagged and its age at step k is k - 1.
        // Each year takes 5 off its gray: 255 at step 1 and 105 at step 31.
        EXPECT_EQ(seed().Gray, 255 - 5 * (k - 1));
        EXPECT_EQ(BlockColor(w, 50, 50), TCell::GrayColor(255 - 5 * (k - 1)));
    }
    EXPECT_EQ(seed().Gray, 105);
    // The age is now 31. At step 31 it was 30 and the seed lived, so a cell dies only when its age
    // is greater than the death age.
    EXPECT_EQ(w.Step({.percent = 0, .deathAge = 30}), 0); // step 32
    EXPECT_EQ(seed().State, 0);
    EXPECT_EQ(BlockColor(w, 50, 50), 0u);
    EXPECT_EQ(w.LiveCount(), 0);
}

TEST(Trajectory, FailedDrawOnAnUntouchedProbabilityRestartsTheClock)
{
    // At 0 % every draw fails and 0 * 0 stays equal to the base, so each step
    // restarts the neighbours' clocks: Born is the counter before the step.
    World w = MakeWorld("0");
    for (int k = 1; k <= 4; ++k)
        w.Step({.percent = 0, .deathAge = 30});
    const TCell& n = w.Cell(49, 50);
    EXPECT_EQ(n.Born, 3);
    // Step 3 had set Born to 2, and step 4 computes 3 - 2 = 1 before its own failed draw moves
    // Born to 3.
    EXPECT_EQ(n.Age, 1); // computed before the restart
    EXPECT_EQ(n.State, 0);
    EXPECT_EQ(n.Prob, 0.0);
    // This cell is far from the seed and never flagged, so it has no draws and its Born stays 0;
    // its age is simply the counter before step 4.
    const TCell& far = w.Cell(10, 10);
    EXPECT_EQ(far.Born, 0);
    EXPECT_EQ(far.Age, 3);
}

TEST(Trajectory, ProbabilityAboveOneNeverGetsSquared)
{
    World w = MakeWorld("150");
    for (int k = 1; k <= 10; ++k) {
        const std::int64_t side = 2 * k + 1;
        ASSERT_EQ(w.Step({.percent = 150, .deathAge = 30}), side * side);
    }
    // Only a failed draw squares the probability, and a draw below 1 never fails against 1.5.
    for (const auto& c : w.Snapshot().cells)
        ASSERT_EQ(c.prob, 1.5);
}

TEST(Trajectory, DeathAgeMinusOneLeavesOnlyThisStepsWinners)
{
    World w = MakeWorld("100");
    // Every age is greater than -1, so a cell without a winning draw dies at once. The eight cells
    // round the seed win; the seed, not flagged, goes.
    EXPECT_EQ(w.Step({.percent = 100, .deathAge = -1}),
              8); // the seed had no live neighbour and dies
    EXPECT_EQ(w.Cell(50, 50).State, 0);
    for (int k = 2; k <= 6; ++k) {
        // In step 2 the ring of eight flags the whole 5 x 5 square, the empty centre included, so
        // the hole closes and the count is a full square from then on.
        const std::int64_t side = 2 * k + 1;
        ASSERT_EQ(w.Step({.percent = 100, .deathAge = -1}), side * side) << "step " << k;
    }
}

TEST(Trajectory, FirstStepDrawsOncePerFlaggedCellInRowOrder)
{
    World w = MakeWorld("50");
    Xoshiro256 rng(kSeed); // Setup without random cells draws nothing
    w.Step({.percent = 50, .deathAge = 30});
    int live = 1;
    // The loops must run row by row, as the step draws; in any other order the second generator's
    // numbers would be matched with the wrong cells.
    for (int y = 49; y <= 51; ++y)
        for (int x = 49; x <= 51; ++x) {
            const TCell& c = w.Cell(x, y);
            if (x == 50 && y == 50) {
                EXPECT_EQ(c.State, 1); // not flagged: no draw, nothing changes
                EXPECT_EQ(c.Prob, 0.5);
                continue;
            }
            const bool grows = rng.NextDouble() < 0.5;
            live += grows;
            EXPECT_EQ(c.State, grows ? 1 : 0) << x << "," << y;
            // A failed draw squares the probability, 0.5 * 0.5 = 0.25, while a winner keeps its
            // own.
            EXPECT_EQ(c.Prob, grows ? 0.5 : 0.25) << x << "," << y;
            EXPECT_EQ(c.Gray, grows ? 255 : 0);
        }
    EXPECT_EQ(w.LiveCount(), live);
}

// -------------------------------------------------------------- failures

// The window's step reads both texts before it steps.
TEST(StepFailure, BadTextChangesNothing)
{
    // A bad death age with a good percent, then the reverse, each with an empty text and with one
    // that is not a whole number.
    for (auto [death, percent] : {std::pair{"30a", "50"}, std::pair{"", "50"}, std::pair{"30", ""},
                                  std::pair{"30", "fifty"}}) {
        World w = MakeWorld("50");
        for (int i = 0; i < 10; ++i)
            w.Step({.percent = 50, .deathAge = 30});
        Snapshot before(w);
        // The texts are read while the argument is being made, so the exception comes before Step
        // is entered.
        EXPECT_THROW(w.Step(verdalis::ReadStepInputs({.percent = percent, .deathAge = death})),
                     EConvertError)
            << death << " / " << percent;
        EXPECT_TRUE(SameWorld(Snapshot(w), before)) << death << " / " << percent;
    }
}

TEST(StepFailure, DeathTextIsReadFirstAndNamedInTheMessage)
{
    try {
        // Both texts are bad, so the message shows which was read first: the death age, although
        // the percent is the first field.
        verdalis::ReadStepInputs({.percent = "y", .deathAge = "x"});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' ist kein g\xC3\xBCltiger Integerwert");
    }
}

// ------------------------------------------------------ 32-bit arithmetic

TEST(Wrapping, CounterAndAgeWrapAsTwosComplement)
{
    World w = MakeWorld("0");
    // Puts the counter one step short of the wrap, which no test could reach by stepping.
    WorldAccess::SetStepCount(w, INT32_MAX);
    w.Step({.percent = 0, .deathAge = 30});
    EXPECT_EQ(w.StepCount(), INT32_MIN);
    // Every cell's age is now INT32_MAX - 0, far past the death age.
    EXPECT_EQ(w.Cell(0, 0).Age, 0);
    EXPECT_EQ(w.LiveCount(), 0);
    w.Step({.percent = 0, .deathAge = 30});
    // The run goes on counting upwards from the smallest value.
    EXPECT_EQ(w.StepCount(), INT32_MIN + 1);
}

TEST(Wrapping, GrayOfOldLiveCellsWrapsThroughItsLowBits)
{
    // Death age huge, 100 %: the seed lives on and its gray falls below 0.
    World w = MakeWorld("100", false, 4 * 5);
    // The last of 60 steps computes an age of 59, giving a gray of 255 - 295 = -40. The field
    // keeps the negative number, and no age can exceed this death age.
    for (int k = 0; k < 60; ++k)
        w.Step({.percent = 100, .deathAge = 2147483647});
    const TCell& seed = w.Cell(2, 2);
    EXPECT_EQ(seed.Age, 59);
    EXPECT_EQ(seed.Gray, 255 - 5 * 59);
    EXPECT_EQ(BlockColor(w, 2, 2), TCell::GrayColor(255 - 5 * 59));
}

// ------------------------------------------------------ calling off

// The making of a world and its Setup ask between rows whether to go on; a
// no stops them where they are, with Interrupted, at any of those rows.
TEST(CallingOff, StopsTheMakingAndTheSetupOfAWorldAtTheRowAsked)
{
    // The callback counts its calls in the caller's variable, which must therefore outlive the
    // world. It says no at call number stopAt; the count starts at 1, so a stopAt of 0 never stops
    // it.
    const auto config = [](int& asked, int stopAt) {
        return verdalis::WorldConfig{.cols = 6,
                                     .rows = 5,
                                     .keepGoing = [&asked, stopAt] { return ++asked != stopAt; },
                                     .random = RandomSource::Fixed(1)};
    };
    int calls = 0;
    World whole(config(calls, 0));
    // The image's rows (4 a cell), the cells' (a row of each of their four
    // fields) and the first Setup's.
    EXPECT_EQ(calls, 4 * 5 + 4 * 5 + 5);
    // The first row of the image, the first and the last of the cells' fields, and the third row
    // of the Setup.
    for (const int stopAt : {1, 4 * 5 + 1, 4 * 5 + 4 * 5, 4 * 5 + 4 * 5 + 3}) {
        int asked = 0;
        EXPECT_THROW(World(config(asked, stopAt)), verdalis::Interrupted) << stopAt;
        // After a no the callback is not asked again.
        EXPECT_EQ(asked, stopAt);
    }
    int asked = 0;
    // Says yes once and no from the second call on, so the Setup stops part of the way through.
    // The count is not reset, so the Restore after it gets a no at its first question.
    whole.KeepGoingWith([&asked] { return ++asked < 2; });
    EXPECT_THROW(whole.Setup(50, false), verdalis::Interrupted);
    EXPECT_THROW(whole.Restore(whole.Snapshot()), verdalis::Interrupted);
    // An empty function takes the question away, and with it the reference to the local counter.
    // The full Setup that follows must bring the half set up world back to a single seed.
    whole.KeepGoingWith({});
    whole.Setup(50, false);
    EXPECT_EQ(whole.LiveCount(), 1);
}

} // namespace
