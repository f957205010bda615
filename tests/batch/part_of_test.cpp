// --part-of: the parts of a split batch say which batch they are of, so that
// join puts together that batch and no other; the option is checked against
// --first-run and --runs, and --resume continues only the same part.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "batch_test_util.h"

namespace {

using batch_test::ReadFile;
using batch_test::RunTool;
using batch_test::TempDir;

// Runs the tool on one small batch and varies only the runs and the options around --part-of. The
// join cases write each part to a table of its own and then join them, expecting either a full
// table or a one-line refusal; the option cases expect a refusal that leaves the directory empty;
// the last test stops a part and tries to resume it under another range. All commands start from
// these arguments, so the parts agree in grid, steps and seed.
const std::vector<std::string> kBatch{"--grid", "11x11", "--steps", "8", "--seed", "5", "--quiet"};

// One part: runs first .. last of the batch `of` ("" leaves --part-of out).
struct Part {
    // Both ends are included, so 4 and 6 mean three runs.
    int first, last;
    const char* of;
};

struct PartsCase {
    const char* name;
    // Joined in the order listed, which need not be the order of the runs: WholeBatch gives 4-6
    // before 1-3.
    std::vector<Part> parts;
    std::vector<std::string> joinOptions;
    // Any piece of the expected message will do, as it is searched for.
    const char* error;      // nullptr: the join succeeds
    const char* partOfLine; // of the joined table when it succeeds (nullptr: none)
};

class JoinOfParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(JoinOfParts, TakesOnlyTheBatchThePartsAreOf)
{
    const PartsCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> join{"join", "--table", dir / "all.csv"};
    join.insert(join.end(), c.joinOptions.begin(), c.joinOptions.end());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        const Part& p = c.parts[i];
        auto args = kBatch;
        const std::string name = dir / ("part" + std::to_string(i) + ".csv");
        args.insert(args.end(), {"--first-run", std::to_string(p.first), "--runs",
                                 std::to_string(p.last - p.first + 1), "--table", name});
        // Looks at the first character, so `of` must be a string, if only an empty one, and never
        // null.
        if (*p.of) args.insert(args.end(), {"--part-of", p.of});
        const auto r = RunTool(args);
        // Making a part has to succeed even where the join is to fail; otherwise the refusal would
        // prove nothing.
        ASSERT_EQ(r.status, 0) << r.err;
        join.push_back(name);
    }
    const auto r = RunTool(join);
    if (c.error) {
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // One newline means a single line of error, with no usage text or second message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "all.csv"));
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string joined = ReadFile(dir / "all.csv");
    // A join that yields the whole batch is no longer a part, so its header must not carry the
    // line; an incomplete one keeps it.
    if (c.partOfLine)
        EXPECT_NE(joined.find(c.partOfLine), std::string::npos) << joined;
    else
        EXPECT_EQ(joined.find("# part of:"), std::string::npos) << joined;
}

// The missing runs are counted against the range in --part-of: 1-3 of 1-6 lacks 4-6, and 11-14 is
// whole without runs 1 to 10. In PartsOfTwoBatches the runs 1 to 6 have no gap, yet the join is
// refused because the ranges differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinOfParts,
    ::testing::Values(
        PartsCase{"WholeBatch", {{4, 6, "1-6"}, {1, 3, "1-6"}}, {}, nullptr, nullptr},
        PartsCase{"LastPartMissing", {{1, 3, "1-6"}}, {}, "runs missing: 4-6", nullptr},
        PartsCase{"FirstPartMissing", {{4, 6, "1-6"}}, {}, "runs missing: 1-3", nullptr},
        PartsCase{
            "BatchNotFromRunOne", {{11, 12, "11-14"}, {13, 14, "11-14"}}, {}, nullptr, nullptr},
        PartsCase{
            "PartsOfTwoBatches", {{1, 3, "1-6"}, {4, 6, "4-9"}}, {}, "(--part-of differ)", nullptr},
        PartsCase{
            "OnePartSaysNothing", {{1, 3, "1-6"}, {4, 6, ""}}, {}, "(--part-of differ)", nullptr},
        PartsCase{"IncompleteWhenAsked",
                  {{1, 3, "1-6"}},
                  {"--allow-incomplete"},
                  nullptr,
                  "\n# part of: 1-6\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

class PartOfOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(PartOfOption, RefusesWhatDoesNotHoldThePart)
{
    TempDir dir;
    auto args = kBatch;
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.insert(args.end(), {"--table", dir / "t.csv"});
    const auto r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The refusal must come before the table is created, so not even a .partial may be there.
    EXPECT_TRUE(dir.Entries().empty());
}

// The first three are bad as ranges in themselves: no range, an end before the start, and run 0,
// as runs count from 1. The other two are good ranges that the part sticks out of, at the end (7 >
// 6) and at the start (1 < 2).
INSTANTIATE_TEST_SUITE_P(
    Cases, PartOfOption,
    ::testing::Values(
        OptionCase{"NotRuns", {"--part-of", "x"}, "--part-of: 'x' is not runs such as 1-1000"},
        OptionCase{"Backwards", {"--part-of", "6-1"}, "is not runs such as 1-1000"},
        OptionCase{"RunZero", {"--part-of", "0-6"}, "is not runs such as 1-1000"},
        OptionCase{
            "PartBeyond",
            {"--first-run", "5", "--runs", "3", "--part-of", "1-6"},
            "--part-of: runs 5-7 (--first-run, --runs) are not within the batch of runs 1-6"},
        OptionCase{"PartBefore",
                   {"--first-run", "1", "--runs", "3", "--part-of", "2-6"},
                   "are not within the batch of runs 2-6"}),
    [](const auto& info) { return std::string(info.param.name); });

// A part is continued only as the same part of the same batch.
TEST(PartOf, ResumeOfAnotherPartIsRefused)
{
    TempDir dir;
    auto args = kBatch;
    args.insert(args.end(), {"--runs", "3", "--part-of", "1-6", "--table", dir / "t.csv"});
    // Set from the beginning, so the batch ends at once as an interrupted one, with status 130,
    // and can be resumed.
    std::atomic<bool> stop{true};
    ASSERT_EQ(RunTool(args, &stop).status, 130);
    // The list ends with the range, --table and the path, so the range is third from the end; this
    // has to be done before --resume is appended. Runs 1-3 lie within 1-9 too, so only the changed
    // range can be the reason for the refusal.
    args[args.size() - 3] = "1-9";
    args.push_back("--resume");
    const auto r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--resume: --part-of differ"), std::string::npos) << r.err;
}

} // namespace
