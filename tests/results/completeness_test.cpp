// The one rule of whole tables: a table that ends between runs, inside a run
// or in a row is refused when every run is asked for, and read as its whole
// runs otherwise, with how many it holds of how many its header names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "completeness.h"
#include "errors.h"
#include "format.h"
#include "scratch_folder.h"

namespace {

using verdalis::results::BadInput;
using verdalis::results::Extent;
using verdalis::results::ReadRuns;
using verdalis::results::TableReader;
using verdalis::results::TableRun;

// Percents 30 and 60, runs 1 and 2, steps 0 to 2: four runs of three rows.
std::string TableOf(int wholeRuns, const std::string& after)
{
    verdalis::results::Header header;
    header.params.percents = {30, 60};
    header.params.runs = verdalis::results::RunNumbers(1, 2);
    header.params.steps = 2;
    std::string text = HeaderText(header) + verdalis::results::TableColumns(false) + "\n";
    for (int job = 0; job < wholeRuns; ++job) {
        const auto at = header.params.JobAt(job);
        for (int step = 0; step <= 2; ++step)
            text +=
                TablePrefix(header.params, at.run, header.params.CombinationAt(at.combination)) +
                std::to_string(step) + "," + std::to_string(job + step) + "\n";
    }
    return text + after;
}

struct EndCase {
    const char* name;
    int wholeRuns;
    std::string after;   // what follows the last whole run
    const char* refusal; // with every run asked for; empty: none
};

class TableEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(TableEnd, IsRefusedOrReadAsItsWholeRuns)
{
    const EndCase& c = GetParam();
    results_test::Folder folder;
    const std::string path = folder / "t.csv";
    std::ofstream(path, std::ios::binary) << TableOf(c.wholeRuns, c.after);
    const auto read = [&](bool whole, std::vector<std::int64_t>& runs) {
        TableReader reader(path);
        return ReadRuns(reader, whole, [&](const TableRun& run) {
            runs.push_back(run.run);
            return true;
        });
    };
    std::vector<std::int64_t> runs;
    if (*c.refusal) {
        try {
            read(true, runs);
            ADD_FAILURE() << "read as whole";
        } catch (const BadInput& e) {
            const std::string said = e.what();
            EXPECT_EQ(said.rfind(path + ":", 0), 0u) << said;
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
        }
        runs.clear();
    }
    const Extent extent = read(false, runs);
    EXPECT_EQ(extent.held, c.wholeRuns);
    EXPECT_EQ(extent.claimed, 4);
    EXPECT_EQ(extent.Complete(), !*c.refusal);
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(c.wholeRuns));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TableEnd,
    ::testing::Values(EndCase{"Whole", 4, "", ""},
                      EndCase{"BetweenRuns", 3, "", "the table ends after 3 of 4 runs"},
                      EndCase{"NoRun", 0, "", "the table ends after 0 of 4 runs"},
                      EndCase{"InsideARun", 3, "2,60,30,0,0,5\n", "the table ends inside run 2"},
                      EndCase{"InARow", 3, "2,60,30,0,0,", "the last row is cut short"},
                      EndCase{"InTheFirstRow", 0, "1,30", "the last row is cut short"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that stops taking runs (an interrupt) gets what it took, unjudged.
TEST(TableEnd, StoppedByTheTakerIsNoRefusal)
{
    results_test::Folder folder;
    const std::string path = folder / "t.csv";
    std::ofstream(path, std::ios::binary) << TableOf(4, "");
    TableReader reader(path);
    const Extent extent = ReadRuns(reader, true, [](const TableRun&) { return false; });
    EXPECT_EQ(extent.held, 1);
    EXPECT_FALSE(extent.Complete());
}

} // namespace
