// The '#' lines and the parameter table: what the writer says reads back as
// the same parameters, each row stands for one parameter alone, the job order
// is one mapping both ways, and a broken header names its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "format.h"
#include "params.h"

namespace {

using verdalis::results::BadInput;
using verdalis::results::BatchParams;
using verdalis::results::Header;
using verdalis::results::HeaderText;
using verdalis::results::ReadHeader;
using verdalis::results::RunNumbers;
using verdalis::results::RunRange;

// Splits at each newline and leaves the newline out. Text after the last newline is dropped, so
// the text has to end with one for its last line to count; an empty line is kept as an empty
// string.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The condition finds the next newline and the step moves past it. For "ab\nc\n" end is 2,
    // then 4, and at becomes 5, the text's size, where find gives npos and the loop ends.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Writes the header as text and reads that text back. The line index in bad is not looked at: a
// header that is refused throws BadInput, which fails the calling test by itself.
Header RoundTrip(const Header& header)
{
    std::size_t bad = 0;
    return ReadHeader(LinesOf(HeaderText(header)), bad);
}

// The name becomes part of the test's name, so it must be unique in the list and hold no spaces or
// punctuation.
struct ParamsCase {
    const char* name;
    BatchParams params;
};

class HeaderRoundTrip : public ::testing::TestWithParam<ParamsCase> {};

// Compares field by field, so that a failure names the field that was lost. A new field of
// BatchParams needs a line of its own here, or its loss goes unseen.
TEST_P(HeaderRoundTrip, ReadsBackWhatWasWritten)
{
    Header h;
    h.program = "verdalis-batch 9.9.9";
    h.params = GetParam().params;
    // One part's path holds a space and a folder, so the names must not be split at spaces when
    // read back.
    h.parts = {"a.csv", "dir/b c.csv"};
    h.command = "verdalis-batch --steps 3 'a b'";
    const Header back = RoundTrip(h);
    EXPECT_EQ(back.program, h.program);
    // The version is compared with the constant, since h never has it set here.
    EXPECT_EQ(back.resultsVersion, verdalis::results::kResultsVersion);
    EXPECT_EQ(back.params.percents, h.params.percents);
    EXPECT_EQ(back.params.deathAges, h.params.deathAges);
    EXPECT_EQ(back.params.randomCells, h.params.randomCells);
    EXPECT_EQ(back.params.steps, h.params.steps);
    EXPECT_EQ(back.params.runs, h.params.runs);
    EXPECT_EQ(back.params.cols, h.params.cols);
    EXPECT_EQ(back.params.rows, h.params.rows);
    EXPECT_EQ(back.params.tableEvery, h.params.tableEvery);
    EXPECT_EQ(back.params.seed, h.params.seed);
    EXPECT_EQ(back.params.start, h.params.start);
    // The start line must be there exactly when a start is set: a batch without one must not write
    // an empty "# start:" line.
    EXPECT_EQ(HeaderText(h).find("# start:") != std::string::npos, h.params.start.has_value());
    EXPECT_EQ(back.parts, h.parts);
    EXPECT_EQ(back.command, h.command);
}

// Builds parameters on a fixed grid of 9 by 7. The sides differ, so a writer or reader that
// swapped columns and rows would be caught. The start and the seed column keep their defaults.
BatchParams Params(std::vector<std::int32_t> percents, std::vector<std::int32_t> deaths,
                   RunNumbers runs, std::int32_t steps, std::int32_t every, bool random,
                   std::uint64_t seed)
{
    BatchParams p;
    p.percents = std::move(percents);
    p.deathAges = std::move(deaths);
    p.runs = std::move(runs);
    p.steps = steps;
    p.tableEvery = every;
    p.randomCells = random;
    p.seed = seed;
    p.cols = 9;
    p.rows = 7;
    return p;
}

// RunNumbers(5, 4) is four runs from 5 on, 5 to 8, while a list of pairs gives inclusive ranges:
// {1, 4}, {9, 9} and {12, 20} hold 4 + 1 + 9 = 14 runs. The seed 18446744073709551615 is the
// greatest 64-bit unsigned value, which a signed parse could not hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderRoundTrip,
    ::testing::Values(ParamsCase{"Defaults", BatchParams{}},
                      ParamsCase{"SweepThinnedRandom", Params({-20, 0, 150}, {-1, 30},
                                                              RunNumbers(5, 4), 12, 5, true, 42)},
                      ParamsCase{"RunsWithAGap",
                                 Params({50}, {30}, RunNumbers({{1, 4}, {9, 9}, {12, 20}}), 0, 1,
                                        false, 18446744073709551615ull)},
                      ParamsCase{"FromAStartFile",
                                 [] {
                                     BatchParams p;
                                     // The path holds spaces and the text "sha256:" itself, so a
                                     // reader that split the line at the first such mark would
                                     // take part of the name for the hash.
                                     p.start = verdalis::results::StartId{
                                         "my starts/ring sha256:x.txt", std::string(64, 'a')};
                                     return p;
                                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Where two batches start is told by the file's bytes, not by its name.
TEST(DifferentParams, NamesTheStartByItsHashAlone)
{
    using verdalis::results::StartId;
    BatchParams a, b;
    a.start = StartId{"a.txt", std::string(64, '1')};
    // A start on one side only is a difference too, not something left out of the comparison.
    EXPECT_EQ(verdalis::results::DifferentParams(a, b), "--start");
    b.start = StartId{"../elsewhere/b.txt", std::string(64, '1')};
    EXPECT_EQ(verdalis::results::DifferentParams(a, b), "");
    // Only the last digit changes, so the two hashes must be compared over their whole length.
    b.start->sha256[63] = '2';
    b.steps = 3;
    // The names come in the order of the parameters, steps before start, not in the order in which
    // the test changed them.
    EXPECT_EQ(verdalis::results::DifferentParams(a, b), "--steps, --start");
}

// Two percents, three death ages and three runs give 18 jobs. Runs change fastest, then death
// ages, then percents. The gap between runs 3 and 7 shows that a run's place is looked up in the
// list, not worked out by subtracting the first run.
TEST(JobOrder, CombinationMajorThenRunNumberBothWays)
{
    BatchParams p = Params({10, 20}, {5, 6, 7}, RunNumbers({{2, 3}, {7, 7}}), 3, 1, false, 1);
    ASSERT_EQ(p.JobCount(), 18);
    // With three death ages, combination 4 has percent index 4 / 3 = 1 and death age index 4 % 3 =
    // 1, which are 20 and 6.
    EXPECT_EQ(p.CombinationAt(4), (verdalis::results::Combination{20, 6}));
    const std::int64_t expectedRuns[] = {2, 3, 7};
    for (std::int64_t job = 0; job < p.JobCount(); ++job) {
        const auto at = p.JobAt(job);
        // Three runs make up a combination, so job 16 is combination 16 / 3 = 5 and the run at
        // index 16 % 3 = 1, run 3. JobOf must lead from that pair back to 16.
        EXPECT_EQ(at.combination, static_cast<std::size_t>(job / 3));
        EXPECT_EQ(at.run, expectedRuns[job % 3]);
        EXPECT_EQ(p.JobOf(at.combination, at.run), job);
    }
}

TEST(KeptSteps, EveryKthStepAndAlwaysTheLast)
{
    BatchParams p;
    p.steps = 12;
    p.tableEvery = 5;
    // Steps 0, 5 and 10 are multiples of 5, and 12 is kept as the last, which makes four.
    ASSERT_EQ(p.KeptStepCount(), 4);
    EXPECT_EQ(p.KeptStep(0), 0);
    EXPECT_EQ(p.KeptStep(2), 10);
    // The last kept step is held to the step count: 3 * 5 would be 15, beyond the run.
    EXPECT_EQ(p.KeptStep(3), 12);
    // Here the last step is itself a multiple of 5, so 0, 5 and 10 are kept and the last is not
    // counted twice.
    p.steps = 10;
    EXPECT_EQ(p.KeptStepCount(), 3);
}

// The line index counts from 0. An index equal to lines.size() stands for a fault that no single
// line carries, such as a missing parameter.
struct BadCase {
    const char* name;
    std::vector<std::string> lines;
    const char* message; // a part of the message
    std::size_t line;    // the index of the line named; lines.size(): none
};

class BadHeader : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadHeader, IsRefusedNamingTheLine)
{
    // No case expects 999, so a reader that throws without setting the index fails the comparison
    // below.
    std::size_t bad = 999;
    try {
        ReadHeader(GetParam().lines, bad);
        // Reached only when the broken header was accepted; without it such a case would pass
        // unnoticed.
        FAIL() << "read";
    } catch (const BadInput& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
        EXPECT_EQ(bad, GetParam().line) << e.what();
    }
}

// Gives twelve valid lines, with those replaced whose text before the first colon matches. A
// replacement with an unknown key changes nothing and reports nothing. The cases below name lines
// by their place in this list, so adding or moving a line here shifts their indexes.
std::vector<std::string> Good(std::vector<std::string> replaced = {})
{
    std::vector<std::string> lines = {"# verdalis-batch 0.1.0",
                                      "# results version: 1",
                                      "# grid: 9x7 cells, image 36x28 pixels",
                                      "# seed: 4",
                                      "# percents: 50",
                                      "# death ages: 30",
                                      "# random cells: 0",
                                      "# steps: 10",
                                      "# runs: 2",
                                      "# first run: 1",
                                      "# table every: 1",
                                      "# command: verdalis-batch"};
    // The key ends at the first colon, so "# steps: ten" takes the place of "# steps: 10". The
    // first line has no colon and is compared as a whole.
    for (const std::string& r : replaced)
        for (std::string& l : lines)
            if (l.substr(0, l.find(':')) == r.substr(0, r.find(':'))) l = r;
    return lines;
}

// In the order of Good, percents is index 4, steps 7 and runs 8. The steps value 2147483647 still
// fits 32 bits and must be refused all the same; the rows of a run count step 0 too, so one more
// than that would not fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeader,
    ::testing::Values(
        BadCase{"StepsNotANumber", Good({"# steps: ten"}), "steps", 7},
        BadCase{"StepsBeyondTheMost", Good({"# steps: 2147483647"}), "steps", 7},
        BadCase{"PercentWithASpace", Good({"# percents: 5, 6"}), "percents", 4},
        BadCase{"RandomCellsYes", Good({"# random cells: yes"}), "random cells", 6},
        BadCase{"NoRuns", Good({"# runs: 0"}), "runs", 8},
        BadCase{"GridWithoutRows", Good({"# grid: 9 cells"}), "grid", 2},
        BadCase{"SeedNotANumber", Good({"# seed: x"}), "seed", 3},
        BadCase{"StartWithoutItsHash",
                [] {
                    auto l = Good();
                    // Inserted just before the command line, which makes the start line index 11
                    // and pushes the command to 12.
                    l.insert(l.begin() + 11, "# start: ring.txt");
                    return l;
                }(),
                "sha256:", 11},
        BadCase{"StartWithAShortHash",
                [] {
                    auto l = Good();
                    // The mark is there but only three digits follow it, so this must be refused
                    // for the hash's length and not for a missing hash.
                    l.insert(l.begin() + 11, "# start: ring.txt sha256:abc");
                    return l;
                }(),
                "64 hexadecimal digits", 11},
        BadCase{"RunNumbersDisagree",
                [] {
                    auto l = Good();
                    // 1-3 is three runs while the "# runs:" line says two. The fault is charged to
                    // this line, at index 10, though each line would be valid alone.
                    l.insert(l.begin() + 10, "# run numbers: 1-3");
                    return l;
                }(),
                "agree", 10},
        BadCase{"ASecondStepsLine",
                [] {
                    auto l = Good();
                    // The value is the same as in the first steps line, so it is the repetition
                    // that is refused, not a conflict. Appended to twelve lines, it has index 12.
                    l.push_back("# steps: 10");
                    return l;
                }(),
                "second", 12},
        BadCase{"NoTableEvery",
                [] {
                    auto l = Good();
                    // Takes out the "# table every:" line. Eleven lines remain, so the expected
                    // index 11 is lines.size(): there is no line to name.
                    l.erase(l.begin() + 10);
                    return l;
                }(),
                "table every", 11},
        // 10^6 x 10^6 combinations of 10^7 runs: more than 64 bits count.
        BadCase{"ClaimsMoreRunsThanCount",
                [] {
                    auto l = Good({"# runs: 9000000000000000000"});
                    return l;
                }(),
                "more runs than can be counted", 12},
        BadCase{"EarlierJoinHasNoParameters",
                {"# verdalis-batch 0.1.0", "# results version: 1", "# seed: 9",
                 "# command: verdalis-batch join --table t.csv a.csv b.csv"},
                "not a batch",
                3},
        BadCase{"EarlierCommandWithAStrangeOption",
                {"# results version: 1", "# seed: 9", "# command: verdalis-batch --speed 3"},
                "cannot be read back",
                2},
        BadCase{"NoSeed", {"# results version: 1", "# command: verdalis-batch"}, "seed", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter table: each row's option, header line and value belong to
// one parameter, so that a change of one parameter is written, read back and
// named as that one alone; names never repeat.
struct ChangeCase {
    const char* name;
    // The names found must equal this text exactly, so a change that also showed in a second row
    // would give a longer list and fail.
    const char* option; // the row the change belongs to
    std::function<void(BatchParams&)> change;
};

class OneParameterChanged : public ::testing::TestWithParam<ChangeCase> {};

// Starts from default parameters, applies one change, and follows it through comparison, writing
// and reading. The change must differ from the default, or no difference is found at the first
// check.
TEST_P(OneParameterChanged, IsWrittenReadAndNamedAsItsRowAlone)
{
    const ChangeCase& c = GetParam();
    const BatchParams before;
    BatchParams after;
    c.change(after);
    // The last argument asks for runs to be compared too; without it the Runs and FirstRun cases
    // would find no difference.
    EXPECT_EQ(verdalis::results::DifferentParams(before, after, true), c.option);

    const verdalis::results::Param& row = verdalis::results::ParamOf(c.option);
    verdalis::results::Header a, b;
    a.params = before;
    b.params = after;
    const auto linesA = LinesOf(HeaderText(a)), linesB = LinesOf(HeaderText(b));
    std::size_t bad = 0;
    const BatchParams back = verdalis::results::ReadHeader(linesB, bad).params;
    // A row without a key has no '#' line, so the two headers must be equal and the value cannot
    // be read back from them. The checks that follow would not hold for it.
    if (row.key.empty()) {
        EXPECT_EQ(linesA, linesB); // the column header says it, not a '#' line
        return;
    }
    // The first check looks through the row's own value function, the second through the whole
    // table, so a reader that upset another parameter is caught as well.
    EXPECT_TRUE(SameValue(row.value(back), row.value(after)));
    EXPECT_EQ(verdalis::results::DifferentParams(back, after, true), "");
    // Only the row's own line changed.
    std::vector<std::string> changed;
    // Collects the lines of b that a lacks. A line that is added, as for the start, counts like
    // one that is changed.
    for (const std::string& line : linesB)
        if (std::find(linesA.begin(), linesA.end(), line) == linesA.end()) changed.push_back(line);
    ASSERT_EQ(changed.size(), 1u) << HeaderText(b);
    // Searching backwards from position 0 matches only at the beginning, so this asks whether the
    // line starts with the row's key.
    EXPECT_EQ(changed[0].rfind("# " + std::string(row.key) + ": ", 0), 0u) << changed[0];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OneParameterChanged,
    ::testing::Values(
        ChangeCase{"Grid", "--grid", [](BatchParams& p) { p.rows = 7; }},
        ChangeCase{"Seed", "--seed", [](BatchParams& p) { p.seed = 18446744073709551615u; }},
        ChangeCase{"Percent", "--percent",
                   [](BatchParams& p) {
                       p.percents = {10, 20};
                   }},
        ChangeCase{"DeathAge", "--death-age", [](BatchParams& p) { p.deathAges = {-3}; }},
        ChangeCase{"RandomCells", "--random-cells", [](BatchParams& p) { p.randomCells = true; }},
        ChangeCase{"Steps", "--steps", [](BatchParams& p) { p.steps = 0; }},
        ChangeCase{"Runs", "--runs",
                   [](BatchParams& p) {
                       // Four runs that still begin at 1, so only the count differs from the
                       // default.
                       p.runs = {1, 4};
                   }},
        ChangeCase{"FirstRun", "--first-run",
                   [](BatchParams& p) {
                       // Still a single run, now number 9, so only the first run differs from the
                       // default.
                       p.runs = {9, 1};
                   }},
        ChangeCase{"TableEvery", "--table-every", [](BatchParams& p) { p.tableEvery = 3; }},
        ChangeCase{"Start", "--start",
                   [](BatchParams& p) {
                       p.start = {{"a b.txt", std::string(64, 'e')}};
                   }},
        ChangeCase{"SeedColumn", "--seed-column", [](BatchParams& p) { p.seedColumn = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs are the one thing a join's parts may differ in: left aside unless asked.
TEST(DifferentParams, LeavesRunsAsideUnlessAsked)
{
    BatchParams a, b;
    // Three runs from 5 on differ from the default in both count and first run, so both names are
    // expected when runs are asked for.
    b.runs = verdalis::results::RunNumbers(5, 3);
    EXPECT_EQ(verdalis::results::DifferentParams(a, b), "");
    EXPECT_EQ(verdalis::results::DifferentParams(a, b, true), "--runs, --first-run");
}

// A set's insert reports false for a value it already holds, which is how a repeat shows. Options
// and keys may be empty and are then skipped, since several rows may lack one; a keyword is
// required of every row.
TEST(ParamTable, NamesEachOptionKeyAndKeywordOnce)
{
    std::set<std::string_view> options, keys, keywords;
    for (const verdalis::results::Param& row : verdalis::results::ParamTable()) {
        EXPECT_FALSE(row.keyword.empty());
        EXPECT_TRUE(keywords.insert(row.keyword).second) << row.keyword;
        if (!row.option.empty()) {
            EXPECT_TRUE(options.insert(row.option).second) << row.option;
        }
        if (!row.key.empty()) {
            EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        }
        // A row has a read function exactly when it has a key: without a '#' line there is nothing
        // for it to read.
        EXPECT_EQ(row.key.empty(), row.read == nullptr) << row.keyword;
    }
    // An unknown option is a mistake in the calling code, not in a user's file, hence logic_error
    // and not BadInput.
    EXPECT_THROW(verdalis::results::ParamOf("--no-such"), std::logic_error);
}

} // namespace
