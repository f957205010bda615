// Published results: tables that verdalis-batch wrote for fixed seeds, pinned
// by a hash of their rows. People cite these tables, so the same command must
// give the same rows in every version. A failure here means a change in the
// generator, the seeding of the runs, the order of the draws or the rules
// changed published results; only a deliberate results-version bump (see
// README) may change a golden, and then every golden is renewed with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "batch_test_util.h"
#include "format.h"

namespace {

using batch_test::Body;
using batch_test::RunTool;
using batch_test::TempDir;

// The results version these goldens were written with.
constexpr int kGoldenResultsVersion = 1;

// FNV-1a, 64 bits: a small, fixed hash that needs no library.
std::uint64_t Fnv1a64(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex(std::uint64_t value)
{
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::size_t LineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct Golden {
    const char* name;
    std::vector<std::string> args; // --steps 300 and the seed included
    std::size_t lines;             // of the table's body, column header included
    std::uint64_t table;           // hash of that body
    std::uint64_t stats = 0;       // hash of the --stats body; 0: not written
};

void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.name; }

class PublishedTable : public ::testing::TestWithParam<Golden> {};

TEST(PublishedResults, GoldensBelongToTheCurrentResultsVersion)
{
    EXPECT_EQ(verdalis::results::kResultsVersion, kGoldenResultsVersion)
        << "the results version changed: renew every golden with the new version's tables";
}

TEST_P(PublishedTable, IsWrittenAgainRowForRow)
{
    const Golden& golden = GetParam();
    TempDir dir;
    std::vector<std::string> args = golden.args;
    args.insert(args.end(), {"--quiet"});
    if (golden.stats != 0) args.insert(args.end(), {"--stats", dir / "stats.csv"});
    const auto result = RunTool(args);
    ASSERT_EQ(result.status, 0) << result.err;

    const std::string table = Body(result.out);
    const char* changed = "PUBLISHED RESULTS CHANGED: this command wrote other rows than the "
                          "results version it claims. Published tables must stay as they are; "
                          "only a results-version bump may change a golden.";
    EXPECT_EQ(LineCount(table), golden.lines) << changed;
    EXPECT_EQ(Hex(Fnv1a64(table)), Hex(golden.table)) << changed;
    if (golden.stats != 0) {
        const std::string stats = Body(batch_test::ReadFile(dir / "stats.csv"));
        EXPECT_EQ(Hex(Fnv1a64(stats)), Hex(golden.stats)) << changed;
    }
}

// Each a whole table of 300 steps.
INSTANTIATE_TEST_SUITE_P(
    Version1, PublishedTable,
    ::testing::Values(
        Golden{"Defaults", {"--steps", "300", "--seed", "1"}, 302, 0x688b4accf30933fd},
        Golden{"Percent100",
               {"--percent", "100", "--steps", "300", "--seed", "2"},
               302,
               0x5b37ee7f1af56a43},
        Golden{"RandomCells",
               {"--random-cells", "--steps", "300", "--seed", "3"},
               302,
               0x7e66e5924de05e95},
        Golden{"DeathAgeMinusOne",
               {"--percent", "60", "--death-age", "-1", "--steps", "300", "--seed", "4"},
               302,
               0x709708973b9cd853},
        Golden{"OddGrid37x23",
               {"--grid", "37x23", "--random-cells", "--steps", "300", "--seed", "5"},
               302,
               0x757fed3a4e09692d},
        Golden{"SweepOnTwoThreads",
               {"--percent", "30,70", "--death-age", "10,30", "--runs", "3", "--threads", "2",
                "--steps", "300", "--seed", "6"},
               1 + 12 * 301,
               0x810e6e8bd7eea235,
               0x940b04c03328c754},
        Golden{"LaterRunsOfALargeSeed",
               {"--grid", "40x40", "--random-cells", "--runs", "2", "--first-run", "9", "--threads",
                "2", "--steps", "300", "--seed", "18446744073709551615"},
               1 + 2 * 301,
               0xf13ec98f00d818d4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
