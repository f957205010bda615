// The statistics per combination and step, and the stats file against the table.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "batch_test_util.h"
#include "readers.h"
#include "step_stats.h"
#include "writers.h"

namespace {

using verdalis::results::Combination;
using verdalis::results::FormatNumber;
using verdalis::results::StepStats;

// Checks the statistics on tables small enough to work out by hand, then the files written by the
// tool and by TableWriter. A StepStats takes one list of live counts per run through Add, one
// count for each step from 0, and Rows prints a line per step for the combination it is given. The
// stats file is checked from outside: the tool writes table and statistics in one run, and the
// figures are computed anew from the table. The tests of TableWriter hand it an open FILE and look
// at what has reached the disk, or which error comes back, after RunDone.
TEST(StepStats, KnownSmallTable)
{
    // The argument is the last step, not the number of steps, so every run added must bring 3
    // counts.
    StepStats stats(2);
    stats.Add({1, 4, 0});
    stats.Add({1, 2, 0});
    stats.Add({1, 0, 0});
    // After the combination come the random-cells flag, step, runs, mean, deviation, minimum,
    // maximum and the share of runs with no live cell. Step 1 has 4, 2 and 0: mean 2, squares 4 +
    // 0 + 4 = 8 over 2 give deviation 2, and one run of three is extinct.
    EXPECT_EQ(stats.Rows(Combination{50, 30}, false), "50,30,0,0,3,1,0,1,1,0\n"
                                                      "50,30,0,1,3,2,2,0,4,0.3333333333333333\n"
                                                      "50,30,0,2,3,0,0,0,0,1\n");
}

TEST(StepStats, SampleDeviationAndNoDeviationOfOneRun)
{
    StepStats stats(0);
    stats.Add({7});
    // With one run the divisor n - 1 is 0, so the deviation is printed as NA.
    EXPECT_EQ(stats.Rows(Combination{-20, -1}, true), "-20,-1,1,0,1,7,NA,7,7,0\n");
    stats.Add({9});
    stats.Add({11});
    stats.Add({13});
    // Values 7, 9, 11, 13: mean 10, squares of deviations 20, over n - 1 = 3.
    EXPECT_DOUBLE_EQ(stats.Sd(0), std::sqrt(20.0 / 3.0));
}

// A 4096 x 4096 grid holds 16.7 million cells; the squares of such counts
// overflow 64 bits when summed over runs.
TEST(StepStats, LargeCountsStayExact)
{
    StepStats stats(0);
    const std::int64_t full = 4096 * 4096;
    for (int i = 0; i < 1000; ++i)
        stats.Add({i % 2 == 0 ? full : full - 2});
    // Half of the runs have `full` and half two less, so the mean is full - 1 and every run is off
    // by exactly 1: the squares add up to 1000, divided by 999. The plain sum of squares is about
    // 2.8e17, past 2^53, where a double no longer holds every integer, so a careless sum would
    // drown this small spread.
    EXPECT_DOUBLE_EQ(stats.Mean(0), static_cast<double>(full - 1));
    EXPECT_NEAR(stats.Sd(0), std::sqrt(1000.0 / 999.0), 1e-12);
    EXPECT_EQ(stats.Min(0), full - 2);
    EXPECT_EQ(stats.Max(0), full);
}

TEST(StepStats, ResetStartsAnewCombination)
{
    StepStats stats(1);
    stats.Add({5, 0});
    // Nothing of the run before may remain: the count is 1 again, so the deviation is NA, and the
    // 5 and the 0 are gone from minimum and maximum.
    stats.Reset(1);
    stats.Add({2, 3});
    EXPECT_EQ(stats.Rows(Combination{1, 2}, false), "1,2,0,0,1,2,NA,2,2,0\n1,2,0,1,1,3,NA,3,3,0\n");
}

TEST(FormatNumber, ShortestTextThatReadsBack)
{
    EXPECT_EQ(FormatNumber(0.1), "0.1");
    EXPECT_EQ(FormatNumber(2.0), "2");
    EXPECT_EQ(FormatNumber(1.0 / 3.0), "0.3333333333333333");
    // Not a number uses the same NA as the deviation of a single run.
    EXPECT_EQ(FormatNumber(std::nan("")), "NA");
    EXPECT_EQ(FormatNumber(123456789.25), "123456789.25");
}

// The stats file, recomputed from the table the same invocation wrote: every
// combination's runs must land in its own rows.
TEST(StatsFile, AgreesWithTheTable)
{
    batch_test::TempDir dir;
    // Two percents and two death ages make 4 combinations of 4 runs. No --table is given, so the
    // table comes on standard output. Two threads let runs of different combinations overlap,
    // which is where counts could land in the wrong rows.
    const auto r = batch_test::RunTool({"--grid", "11x11", "--steps", "25", "--seed", "99",
                                        "--percent", "20,60", "--death-age", "3,20", "--runs", "4",
                                        "--threads", "2", "--stats", dir / "s.csv"});
    ASSERT_EQ(r.status, 0) << r.err;

    // (percent, death, step) -> the live counts of its runs, from the table.
    std::map<std::tuple<int, int, int>, std::vector<double>> runs;
    std::istringstream table(batch_test::Rows(r.out));
    for (std::string line; std::getline(table, line);) {
        int run, percent, death, random, step;
        long long live;
        // sscanf returns how many fields it converted, so a short or malformed line stops the test
        // here.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%lld", &run, &percent, &death, &random,
                              &step, &live),
                  6)
            << line;
        // The run number is left out of the key, as the order of the runs does not matter to any
        // of the statistics.
        runs[{percent, death, step}].push_back(static_cast<double>(live));
    }

    std::istringstream stats(batch_test::Rows(batch_test::ReadFile(dir / "s.csv")));
    std::size_t rows = 0;
    std::tuple<int, int, int> previous{-1, -1, -1};
    for (std::string line; std::getline(stats, line); ++rows) {
        int percent, death, random, step, n, min, max;
        double mean, sd, extinct;
        // An NA would end the conversion before the tenth field; with 4 runs each row has a
        // numeric deviation.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%lf,%lf,%d,%d,%lf", &percent, &death,
                              &random, &step, &n, &mean, &sd, &min, &max, &extinct),
                  10)
            << line;
        // at() throws for a combination and step that the table does not have, which fails the
        // test.
        const std::vector<double>& v = runs.at({percent, death, step});
        ASSERT_EQ(n, 4);
        ASSERT_EQ(v.size(), 4u);
        double sum = 0, dead = 0;
        for (double x : v)
            sum += x, dead += x == 0;
        const double m = sum / 4;
        double ss = 0;
        for (double x : v)
            ss += (x - m) * (x - m);
        EXPECT_DOUBLE_EQ(mean, m) << line;
        EXPECT_NEAR(sd, std::sqrt(ss / 3), 1e-9) << line;
        EXPECT_EQ(min, *std::min_element(v.begin(), v.end())) << line;
        EXPECT_EQ(max, *std::max_element(v.begin(), v.end())) << line;
        EXPECT_DOUBLE_EQ(extinct, dead / 4) << line;
        // The table's order: combination (percent, then death age), then step.
        const std::tuple<int, int, int> key{percent == 20 ? 0 : 1, death == 3 ? 0 : 1, step};
        // Strictly less also rules out a row given twice; the starting -1s lie before every real
        // key.
        EXPECT_LT(previous, key) << line;
        previous = key;
    }
    // The rows are all different and each was found in the table, so equal numbers mean that none
    // is missing.
    EXPECT_EQ(rows, runs.size());
    // 4 combinations with steps 0 to 25.
    EXPECT_EQ(rows, 4u * 26);
}

} // namespace

namespace {

// --seed-column puts the base seed, in full, before the rows of the plain
// table and changes nothing else; the readers take such a table back.
TEST(TableFile, SeedColumnPrefixesTheSameRows)
{
    batch_test::TempDir dir;
    // The seed is 2^64 - 1, the largest unsigned 64-bit value; a detour through a signed number or
    // a double would change its digits.
    const std::vector<std::string> args{"--grid", "9x9", "--steps", "4", "--runs", "2",
                                        "--seed", "18446744073709551615", "--quiet"};
    auto seeded = args;
    seeded.insert(seeded.end(), {"--seed-column", "--table", dir / "s.csv"});
    const auto plain = batch_test::RunTool(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(batch_test::RunTool(seeded).status, 0);

    std::string expected = "seed," + std::string(verdalis::results::kTableColumns) + "\n";
    std::istringstream rows(batch_test::Rows(plain.out));
    for (std::string line; std::getline(rows, line);)
        expected += "18446744073709551615," + line + "\n";
    const std::string written = batch_test::ReadFile(dir / "s.csv");
    // The newline in the search makes it match only at the start of a line, past the '#' lines; +
    // 1 then steps over that newline.
    EXPECT_EQ(written.substr(written.find("\nseed,") + 1), expected);

    verdalis::results::TableReader reader(dir / "s.csv");
    EXPECT_TRUE(reader.Params().seedColumn);
    verdalis::results::TableRun run;
    int runs = 0;
    while (reader.Next(run))
        ++runs;
    EXPECT_EQ(runs, 2);
}

// Each run reaches the file as soon as it is handed on, so a batch cut short
// keeps every run written before.
TEST(TableFile, EveryRunIsOnDiskWhenHandedOn)
{
    batch_test::TempDir dir;
    verdalis::results::BatchParams params;
    params.percents = {40};
    params.deathAges = {7};
    params.randomCells = true;
    params.steps = 2;
    std::FILE* file = std::fopen((dir / "t.csv").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    verdalis::results::TableWriter table(file, "t.csv", params);
    table.RunDone({0, 12, {1, 5, 9}});
    // Read through a second handle while the first is still open, so rows waiting in the stdio
    // buffer would be missing here.
    EXPECT_EQ(batch_test::ReadFile(dir / "t.csv"), "12,40,7,1,0,1\n12,40,7,1,1,5\n12,40,7,1,2,9\n");
    table.RunDone({0, 13, {2, 0, 0}});
    // Each of the 6 rows is 14 bytes with its newline, hence 42 a run.
    EXPECT_EQ(batch_test::ReadFile(dir / "t.csv").size(), 2 * 42u);
    std::fclose(file);
}

TEST(TableFile, WriteErrorNamesTheFile)
{
    // This device opens normally and fails on the write, with ENOSPC.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    verdalis::results::BatchParams params;
    params.steps = 0;
    verdalis::results::TableWriter table(full, "table.csv", params);
    try {
        // The error has to come from this call: left in the buffer, the row would fail only at
        // fclose, too late for the writer to report it. The message carries the name given to the
        // writer, not the path opened here.
        table.RunDone({0, 1, {1}});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot write table.csv: No space left on device");
    }
    std::fclose(full);
}

} // namespace
