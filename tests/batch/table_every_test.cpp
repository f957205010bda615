// --table-every: the thinned table is the whole table with rows left out,
// never other rows, and the statistics do not change.
#include <gtest/gtest.h>

#include <sstream>

#include "batch_test_util.h"

namespace {

using batch_test::Body;
using batch_test::Rows;
using batch_test::RunTool;
using batch_test::TempDir;

// The thinning interval stays text because it goes on the command line as it is; the test turns it
// into a number with std::stoi for Thinned, so one value drives both sides of the comparison.
struct EveryCase {
    const char* name;
    const char* every;
    int steps;
};

// The rows of a whole table whose step is a multiple of every or the last one.
std::string Thinned(const std::string& rows, int every, int steps)
{
    std::istringstream in(rows);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        // The step is the last column but one. The inner rfind finds the comma before live, the
        // outer one starts just left of it and finds the comma before step. "1,40,30,0,7,52" is
        // cut to "7,52", and std::stoi stops at the comma and gives 7.
        const int step = std::stoi(line.substr(line.rfind(',', line.rfind(',') - 1) + 1));
        // One test with || keeps a row once even when both reasons hold. With 7 and 40 steps the
        // rows are 0, 7, 14, 21, 28, 35 and 40; with 10 and 40 the row of step 40 is not doubled.
        if (step % every == 0 || step == steps) kept += line + "\n";
    }
    return kept;
}

class TableEvery : public ::testing::TestWithParam<EveryCase> {};

TEST_P(TableEvery, KeepsStepZeroTheMultiplesAndTheLastStep)
{
    const EveryCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> common{
        "--grid", "15x13",  "--steps", std::to_string(c.steps), "--seed",  "99",        "--percent",
        "40,70",  "--runs", "3",       "--random-cells",        "--quiet", "--threads", "2"};
    auto args = common;
    args.insert(args.end(), {"--stats", dir / "whole.csv"});
    const auto whole = RunTool(args);
    args = common;
    args.insert(args.end(), {"--stats", dir / "thin.csv", "--table-every", c.every});
    const auto thin = RunTool(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(thin.status, 0) << thin.err;
    // The expected rows come from the tool's own whole table, which the shared seed makes
    // comparable.
    EXPECT_EQ(Rows(thin.out), Thinned(Rows(whole.out), std::stoi(c.every), c.steps));
    EXPECT_EQ(Body(batch_test::ReadFile(dir / "thin.csv")),
              Body(batch_test::ReadFile(dir / "whole.csv")));
}

INSTANTIATE_TEST_SUITE_P(Cases, TableEvery,
                         ::testing::Values(EveryCase{"EveryStep", "1", 20},
                                           EveryCase{"LastNotAMultiple", "7", 40},
                                           EveryCase{"LastAMultiple", "10", 40},
                                           EveryCase{"BeyondTheLastStep", "1000", 25},
                                           EveryCase{"NoStepsAtAll", "5", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableEveryOption, RefusesZero)
{
    const auto r = RunTool({"--steps", "3", "--table-every", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--table-every"), std::string::npos) << r.err;
}

} // namespace
