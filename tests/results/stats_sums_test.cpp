// Statistics rows give back the exact sums they were computed from, so that
// the statistics of split batches join into the single batch's, to the bit.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "step_stats.h"
#include "writers.h"

namespace {

using verdalis::results::FormatNumber;
using verdalis::results::StepStats;

// A number as a statistics file holds it, read back.
double ThroughText(double value)
{
    if (std::isnan(value)) return value;
    const std::string text = FormatNumber(value);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    return back;
}

struct SumsCase {
    const char* name;
    int runs;
    std::int64_t largest; // live counts drawn from 0 .. largest
    // Whether a double still holds them: an sd over many runs of a huge
    // grid is rounded beyond the spacing of the sums behind it.
    bool exact = true;
};

class SumsFromARow : public ::testing::TestWithParam<SumsCase> {};

// Splits random runs into two parts at every point; the parts' rows, read
// back as text, join into exactly the whole set's row.
TEST_P(SumsFromARow, JoinToTheWholeSetsStatistics)
{
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<std::int64_t> live(0, GetParam().largest);
    std::vector<std::int64_t> runs(static_cast<std::size_t>(GetParam().runs));
    for (auto& r : runs)
        r = live(random);
    StepStats whole(0);
    for (const auto r : runs)
        whole.Add(std::vector<std::int64_t>{r});

    for (std::size_t cut = 1; cut < runs.size(); cut += std::max<std::size_t>(1, runs.size() / 7)) {
        StepStats joined(0);
        for (const auto& [from, to] :
             {std::pair{std::size_t{0}, cut}, std::pair{cut, runs.size()}}) {
            StepStats part(0);
            for (std::size_t i = from; i < to; ++i)
                part.Add(std::vector<std::int64_t>{runs[i]});
            const auto sums =
                StepStats::SumsOf(part.Count(), ThroughText(part.Mean(0)), ThroughText(part.Sd(0)),
                                  part.Min(0), part.Max(0), ThroughText(part.Extinct(0)));
            if (!GetParam().exact && !sums) return; // refused rather than joined wrong
            ASSERT_TRUE(sums) << "cut " << cut << ", runs " << from << " to " << to;
            joined.Add(part.Count(), {*sums});
        }
        EXPECT_EQ(joined.Rows({50, 30}, false), whole.Rows({50, 30}, false)) << "cut " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SumsFromARow,
    ::testing::Values(SumsCase{"TwoRuns", 2, 10201}, SumsCase{"FewSmallCounts", 9, 3},
                      SumsCase{"ManyExtinct", 50, 1}, SumsCase{"DesignedGrid", 1000, 10201},
                      SumsCase{"LargeGrid", 2000, 4'000'000},
                      SumsCase{"BeyondWhatADoubleHolds", 30000, 4'000'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SumsFromARow, NumbersThatNoSetOfRunsGivesAreRefused)
{
    EXPECT_FALSE(StepStats::SumsOf(3, 1.5, 0.5, 1, 2, 0)); // 3 * 1.5 is no whole sum
    EXPECT_FALSE(StepStats::SumsOf(2, 2, 0.3, 1, 3, 0));   // no whole spread gives sd 0.3
    EXPECT_FALSE(StepStats::SumsOf(4, 2, 1, 1, 3, 0.3));   // 0.3 of 4 runs
    EXPECT_FALSE(StepStats::SumsOf(0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(StepStats::SumsOf(1, 7, std::nan(""), 7, 7, 0));
}

} // namespace
