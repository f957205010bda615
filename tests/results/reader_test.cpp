// The readers on files as users have them: made by the first results
// version (checked in, never regenerated), crafted to claim more than they
// hold, or holding counts no grid can have.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "errors.h"
#include "readers.h"

namespace {

using verdalis::results::BadInput;
using verdalis::results::BatchParams;
using verdalis::results::RunNumbers;
using verdalis::results::StatsReader;
using verdalis::results::TableReader;
using verdalis::results::TableRun;

std::string Fixture(const char* name) { return std::string(VERDALIS_FIXTURES) + "/" + name; }

struct EarlierFile {
    const char* name;
    const char* file;
    std::vector<std::int32_t> percents, deathAges;
    bool randomCells;
    std::int32_t steps;
    std::int64_t runs;
    std::int32_t cols, rows, tableEvery;
    std::uint64_t seed;
};

class EarlierVersion : public ::testing::TestWithParam<EarlierFile> {};

void ExpectParams(const BatchParams& p, const EarlierFile& f)
{
    EXPECT_EQ(p.percents, f.percents);
    EXPECT_EQ(p.deathAges, f.deathAges);
    EXPECT_EQ(p.randomCells, f.randomCells);
    EXPECT_EQ(p.steps, f.steps);
    EXPECT_EQ(p.runs, RunNumbers(1, f.runs));
    EXPECT_EQ(p.cols, f.cols);
    EXPECT_EQ(p.rows, f.rows);
    EXPECT_EQ(p.tableEvery, f.tableEvery);
    EXPECT_EQ(p.seed, f.seed);
}

// Tables of the first results version state their parameters in their
// command only; they read with the defaults of that version.
TEST_P(EarlierVersion, ReadsAsItDidWhenItWasWritten)
{
    const EarlierFile& f = GetParam();
    if (verdalis::results::KindOf(Fixture(f.file)) == verdalis::results::FileKind::Stats) {
        StatsReader reader(Fixture(f.file));
        ExpectParams(reader.Params(), f);
        verdalis::results::CombinationStats stats;
        std::size_t combinations = 0;
        while (reader.Next(stats)) {
            EXPECT_EQ(stats.runs, f.runs);
            EXPECT_EQ(stats.mean.size(), static_cast<std::size_t>(f.steps) + 1);
            ++combinations;
        }
        EXPECT_EQ(combinations, f.percents.size() * f.deathAges.size());
        return;
    }
    TableReader reader(Fixture(f.file));
    ExpectParams(reader.Params(), f);
    TableRun run;
    std::int64_t runs = 0;
    while (reader.Next(run)) {
        EXPECT_EQ(run.run, runs % f.runs + 1);
        EXPECT_EQ(static_cast<std::int64_t>(run.live.size()), reader.Params().KeptStepCount());
        ++runs;
    }
    EXPECT_EQ(runs, reader.Params().JobCount());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EarlierVersion,
    ::testing::Values(
        EarlierFile{
            "SweepThinnedTable", "v1_sweep_table.csv", {30, 70}, {5, 10}, true, 12, 3, 9, 7, 5, 42},
        EarlierFile{
            "SweepStatistics", "v1_sweep_stats.csv", {30, 70}, {5, 10}, true, 12, 3, 9, 7, 1, 42},
        EarlierFile{"DefaultsAndEqualsSigns",
                    "v1_defaults_table.csv",
                    {50},
                    {30},
                    false,
                    6,
                    1,
                    5,
                    5,
                    1,
                    42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EarlierVersion, JoinedTableIsRefusedWithTheReason)
{
    try {
        TableReader reader(Fixture("v1_joined_table.csv"));
        FAIL() << "read";
    } catch (const BadInput& e) {
        EXPECT_NE(std::string(e.what()).find("v1_joined_table.csv:5: its command is not a batch"),
                  std::string::npos)
            << e.what();
    }
}

class CraftedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/verdalis_reader_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::string path_;
};

const char* kHead = "# results version: 1\n"
                    "# grid: 3x3 cells, image 12x12 pixels\n"
                    "# seed: 1\n"
                    "# percents: 50\n"
                    "# death ages: 30\n"
                    "# random cells: 0\n"
                    "# steps: 1\n"
                    "# runs: 1\n"
                    "# first run: 1\n"
                    "# table every: 1\n";

TEST_F(CraftedFile, CountAboveTheGridsCellsIsBadInput)
{
    Write(std::string(kHead) + "run,percent,death_age,random_cells,step,live\n"
                               "1,50,30,0,0,1\n1,50,30,0,1,10\n");
    TableReader reader(path_);
    TableRun run;
    try {
        reader.Next(run);
        FAIL() << "read";
    } catch (const BadInput& e) {
        EXPECT_NE(std::string(e.what()).find(":13: the live count 10 is more than the grid's 9"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(CraftedFile, StatisticsAboveTheGridsCellsAreBadInput)
{
    Write(std::string(kHead) + "percent,death_age,random_cells,step,n,mean,sd,min,max,extinct\n"
                               "50,30,0,0,1,1,NA,1,1,0\n50,30,0,1,1,12,NA,12,12,0\n");
    StatsReader reader(path_);
    verdalis::results::CombinationStats stats;
    EXPECT_THROW(reader.Next(stats), BadInput);
}

// A header that claims 10^12 combinations costs nothing until rows back it:
// reading is bounded by the file, not by its claims.
TEST_F(CraftedFile, ClaimsOfATrillionCombinationsAreNotAllocated)
{
    Write("# results version: 1\n# seed: 1\n"
          "# command: verdalis-batch --percent 1:1:1000000 --death-age 1:1:1000000 --steps 0 "
          "--grid 1x1\nrun,percent,death_age,random_cells,step,live\n1,1,1,0,0,1\n");
    TableReader reader(path_);
    EXPECT_EQ(reader.Params().JobCount(), 1'000'000'000'000);
    TableRun run;
    ASSERT_TRUE(reader.Next(run));
    EXPECT_FALSE(reader.Next(run));
    EXPECT_EQ(reader.RunsRead(), 1);
}

} // namespace
